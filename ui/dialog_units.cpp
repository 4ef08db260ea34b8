#include "ui/dialog_units.h"

#include <QFontMetrics>

DialogUnits DialogUnits::ForFont(const QFont &font) {
    const QFontMetrics metrics(font);
    DialogUnits u;
    // The average width of the 52 Latin letters, rounded as the dialog manager does.
    const int width = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    u.baseX = std::max(1, (width / 26 + 1) / 2);
    u.baseY = std::max(1, metrics.height());
    return u;
}
