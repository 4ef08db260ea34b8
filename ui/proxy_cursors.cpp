/*
 * Maps each preview cursor kind to a QCursor. Arrow and the two hands are Qt's own shapes. The
 * tool cursors are drawn on 32×32 transparent pixmaps, each in a function-local static, so each is
 * painted at most once, on its first request.
 */
#include "ui/proxy_cursors.h"

#include <QPainter>
#include <QPixmap>

namespace {

// A magnifier with a sign inside: '+', '-' or none (the limit cursor).
QCursor Magnifier(char sign) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Each shape is drawn twice, first with a wide white pen and then with a narrow black pen over
    // it, so the outline shows on both dark and light images.
    for (const auto &[colour, width] : {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 2.0}}) {
        p.setPen(QPen(colour, width));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        // Any nonzero sign draws the bar, and only '+' adds the upright that makes it a plus. 0
        // gives an empty lens for the zoom limit.
        if (sign != 0) p.drawLine(QPointF(8, 12), QPointF(16, 12));
        if (sign == '+') p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    // The hotspot is the lens centre.
    return QCursor(pixmap, 12, 12);
}

// A cross-hair with a mark: an eye crossed out (hide), an open eye (show) or a pencil (edit).
QCursor Marked(char mark) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto &[colour, width] : {std::pair{QColor(Qt::white), 3.0}, std::pair{QColor(Qt::black), 1.0}}) {
        p.setPen(QPen(colour, width));
        p.drawLine(0, 8, 16, 8);
        p.drawLine(8, 0, 8, 16);
        // 'e' draws a pencil. Any other mark draws an eye, and only 'h' strikes it through.
        if (mark == 'e') {
            p.drawLine(QPointF(14, 30), QPointF(28, 16));
            p.drawLine(QPointF(14, 30), QPointF(18, 30));
        } else {
            p.drawEllipse(QPointF(23, 23), 7, 4);
            p.drawEllipse(QPointF(23, 23), 2, 2);
            if (mark == 'h') p.drawLine(QPointF(16, 30), QPointF(30, 16));
        }
    }
    // The hotspot is the cross-hair's centre, not the mark.
    return QCursor(pixmap, 8, 8);
}

}  // namespace

QCursor ProxyCursorShape(ProxyCursor cursor) {
    switch (cursor) {
        case CURSOR_OPEN_HAND: return QCursor(Qt::OpenHandCursor);
        case CURSOR_CLOSED_HAND: return QCursor(Qt::ClosedHandCursor);
        case CURSOR_ZOOM_IN: { static const QCursor c = Magnifier('+'); return c; }
        case CURSOR_ZOOM_OUT: { static const QCursor c = Magnifier('-'); return c; }
        case CURSOR_ZOOM_LIMIT: { static const QCursor c = Magnifier(0); return c; }
        case CURSOR_HIDE: { static const QCursor c = Marked('h'); return c; }
        case CURSOR_SHOW: { static const QCursor c = Marked('s'); return c; }
        case CURSOR_EDIT: { static const QCursor c = Marked('e'); return c; }
        // CURSOR_ARROW and any value outside the enum fall back to the arrow.
        default: return QCursor(Qt::ArrowCursor);
    }
}
