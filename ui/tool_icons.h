// The pictures of the tool column and the slider rows' left icons, drawn at the size of their
// controls in the colour scheme's text colour (`ink`), so that they show on every scheme.
#pragma once

#include <QPixmap>

QPixmap ToolIconPixmap(int tool, const QSize &size, const QColor &ink);  // 1 pan .. 5 edit
QPixmap SliderIconPixmap(int row, int width, int height, const QColor &ink);
