// The pictures of the tool column and the slider rows' left icons, drawn at the size of their
// controls.
#pragma once

#include <QPixmap>

QPixmap ToolIconPixmap(int tool, const QSize &size);  // 1 pan .. 5 edit
QPixmap SliderIconPixmap(int row, int width, int height);
