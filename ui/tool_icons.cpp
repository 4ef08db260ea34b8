/*
 * Both functions draw antialiased outlines on a transparent pixmap. Every coordinate is a fraction
 * of the pixmap's size, so one drawing serves any control size. ToolIconPixmap picks a shape by
 * tool number, and any number outside 1 to 4 gets the pencil. SliderIconPixmap picks its shape by
 * row number.
 */
#include "ui/tool_icons.h"

#include <QPainter>
#include <cmath>

QPixmap ToolIconPixmap(int tool, const QSize &size, const QColor &ink) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    // One 1.5-pixel pen in the ink colour serves every tool shape.
    p.setPen(QPen(ink, 1.5));
    switch (tool) {
        case 1:  // an open hand: palm and four fingers
            p.drawRoundedRect(QRectF(w * 0.3, h * 0.45, w * 0.45, h * 0.4), 2, 2);
            // The four finger lines sit 0.13 of the width apart, from 0.33 to 0.72, so they stay
            // inside the palm's span of 0.3 to 0.75.
            for (int i = 0; i < 4; ++i) p.drawLine(QPointF(w * (0.33 + 0.13 * i), h * 0.45), QPointF(w * (0.33 + 0.13 * i), h * 0.15));
            break;
        case 2:  // a magnifier
            p.drawEllipse(QPointF(w * 0.42, h * 0.42), w * 0.25, h * 0.25);
            p.drawLine(QPointF(w * 0.6, h * 0.6), QPointF(w * 0.85, h * 0.85));
            break;
        case 3:
        case 4:  // an eye, crossed out for Hide
            p.drawEllipse(QPointF(w * 0.5, h * 0.5), w * 0.35, h * 0.2);
            p.drawEllipse(QPointF(w * 0.5, h * 0.5), w * 0.08, h * 0.08);
            if (tool == 3) p.drawLine(QPointF(w * 0.15, h * 0.85), QPointF(w * 0.85, h * 0.15));
            break;
        default:  // a pencil
            p.drawLine(QPointF(w * 0.2, h * 0.8), QPointF(w * 0.8, h * 0.2));
            p.drawLine(QPointF(w * 0.2, h * 0.8), QPointF(w * 0.32, h * 0.8));
            break;
    }
    return pixmap;
}

// A small star whose look hints at the row's setting: spikes for the spike rows, a colour
// wheel for the colour rows, a ring for the secondary effects.
QPixmap SliderIconPixmap(int row, int width, int height, const QColor &ink) {
    // The floor of 1 keeps a zero or negative size from making a null pixmap; the centre and
    // radius still use the given width and height.
    QPixmap pixmap(std::max(1, width), std::max(1, height));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width / 2.0, height / 2.0);
    const double r = std::min(width, height) * 0.45;
    // Rows 7 to 10 get six filled slices with hues 0 to 300 in steps of 60. Qt counts pie angles
    // in sixteenths of a degree, so 960 is 60 degrees.
    if (row >= 7 && row <= 10) {
        for (int i = 0; i < 6; ++i) {
            p.setBrush(QColor::fromHsv(i * 60, 200, 230));
            p.setPen(Qt::NoPen);
            p.drawPie(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), i * 960, 960);
        }
    } else {
        p.setPen(QPen(ink, 1));
        // The lines through the centre are spread over half a turn, so each gives two tips. Row
        // 4's 6 lines make 12 tips, and the other rows' 4 lines make 8. Row 3 is turned by 0.3
        // radians.
        const int points = row == 4 ? 6 : 4;
        for (int i = 0; i < points; ++i) {
            const double a = i * M_PI / points + (row == 3 ? 0.3 : 0.0);
            p.drawLine(c - QPointF(std::cos(a) * r, std::sin(a) * r), c + QPointF(std::cos(a) * r, std::sin(a) * r));
        }
        // Rows 11 and up add a ring at 0.6 of the radius.
        if (row >= 11) p.drawEllipse(c, r * 0.6, r * 0.6);
    }
    return pixmap;
}
