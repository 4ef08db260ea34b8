// Dialog units to pixels through the dialog font's average character size, so that the
// layout keeps its proportions at any font and screen scale.
#pragma once

#include <QFont>
#include <QRect>

struct DialogUnits {
    int baseX = 6;  // average character width
    int baseY = 13; // character height
    static DialogUnits ForFont(const QFont &font);
    int X(int du) const { return (du * baseX + 2) / 4; }
    int Y(int du) const { return (du * baseY + 4) / 8; }
    QRect Rect(const QRect &du) const { return QRect(X(du.x()), Y(du.y()), X(du.width()), Y(du.height())); }
};
