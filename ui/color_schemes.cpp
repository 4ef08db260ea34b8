/*
 * Maps the dialog's colour roles to 0x00BBGGRR colours and builds Qt palettes from them. Schemes 0
 * and 1, and any value outside 2..5, read the application palette through SystemColor. Schemes 2
 * to 5 look their roles up in kFixed. SchemePalette turns a scheme's role colours into a QPalette
 * through ToQColor, and ResolveSystemScheme picks 0 or 1 from how bright the system button face
 * is. One proxy style, shared by every radio button passed through UseSchemeIndicators, paints the
 * checked mark in the palette's highlight colour so the mark stays visible on dark schemes.
 */
#include "ui/color_schemes.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleOption>

namespace {

// Each row holds one role's colour for schemes 2, 3, 4 and 5, at index scheme - 2; a role missing
// from this table has no fixed colour.
struct FixedRole {
    int32_t role;
    uint32_t colors[4];  // schemes 2..5
};

constexpr FixedRole kFixed[] = {
    {8, {0xD0D0D0, 0xFFFFFF, 0x000000, 0x000000}},
    {13, {0xFF9933, 0xFF9933, 0xFF9933, 0xFF9933}},
    {14, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {15, {0x343434, 0x585858, 0xB8B8B8, 0xD6D6D6}},
    {16, {0x1E1E1E, 0x3A3A3A, 0x7D7D7D, 0x9E9E9E}},
    {18, {0x1E1E1E, 0x3A3A3A, 0x3A3A3A, 0x1E1E1E}},
    {20, {0x454545, 0x666666, 0xAAAAAA, 0xCCCCCC}},
    {32, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {33, {0xD0D0D0, 0xFFFFFF, 0x000000, 0x000000}},
    {34, {0x1E1E1E, 0x3A3A3A, 0xEEEEEE, 0xF4F4F4}},
    {36, {0x909090, 0xB0B0B0, 0xF0F0F0, 0xFFFFFF}},
    {37, {0x191919, 0x282828, 0x6C6C6C, 0x939393}},
};

// Puts red in the low byte and blue in the third: red 0x12, green 0x34 and blue 0x56 give
// 0x563412, the layout that ToQColor unpacks.
uint32_t FromQColor(const QColor &c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }

// The system colours the first schemes take, by role, from the application's own palette.
uint32_t SystemColor(int32_t role) {
    const QPalette p = QApplication::palette();
    // Several roles share one system colour; a role without a case, including an out-of-range one,
    // falls back to the window colour.
    switch (role) {
        case 8: case 33: case 18: return FromQColor(p.color(QPalette::WindowText));
        case 13: return FromQColor(p.color(QPalette::Highlight));
        case 14: return FromQColor(p.color(QPalette::HighlightedText));
        case 15: case 35: return FromQColor(p.color(QPalette::Button));
        case 16: case 37: return FromQColor(p.color(QPalette::Dark));
        case 20: case 36: return FromQColor(p.color(QPalette::Light));
        case 34: return FromQColor(p.color(QPalette::Base));
        default: return FromQColor(p.color(QPalette::Window));
    }
}

// The application style with the checked radio button's mark drawn over it: a filled circle in
// the highlight colour, half the indicator wide.
class SchemeIndicatorStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The base style has already drawn the indicator, so the dot lands on top; unchecked
        // buttons and every other primitive stay as the base drew them.
        if (element != PE_IndicatorRadioButton || !(option->state & State_On)) return;
        const QRectF box = option->rect;
        // A quarter of the shorter side as the radius: a 16 by 16 indicator gets a centred dot 8
        // pixels across.
        const double radius = std::min(box.width(), box.height()) * 0.25;
        // save and restore give the caller back its pen, brush and render hints, so later drawing
        // with this painter is unaffected.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option->palette.color(QPalette::Highlight));
        painter->drawEllipse(box.center(), radius, radius);
        painter->restore();
    }
};

}  // namespace

void UseSchemeIndicators(QWidget *root) {
    // One style for the application's lifetime (owned by it); a host may make a new one.
    static QPointer<QStyle> style;
    // QPointer becomes null if the style is deleted with the application, so a later call builds a
    // new one instead of using a dangling pointer.
    if (!style) {
        style = new SchemeIndicatorStyle;
        style->setParent(qApp);
    }
    // Only buttons that exist below root at this moment get the style; the buttons do not own it,
    // so it outlives each of them.
    for (QRadioButton *button : root->findChildren<QRadioButton *>()) button->setStyle(style);
}

QColor ToQColor(uint32_t bgr) { return QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF)); }

int32_t ResolveSystemScheme(int32_t scheme) {
    // Fixed schemes and any other value pass through unchanged; only 0 and 1 are decided here.
    if (scheme != 0 && scheme != 1) return scheme;
    const QColor face = QApplication::palette().color(QPalette::Button);
    // An integer mean of the face's channels below 128 picks scheme 1: (40, 40, 40) gives 1, (200,
    // 200, 200) gives 0, and (127, 128, 128) averages to 127 and gives 1.
    return (face.red() + face.green() + face.blue()) / 3 < 128 ? 1 : 0;
}

uint32_t SchemeColor(int32_t scheme, int32_t role) {
    // A role outside 0..COLORROLE_COUNT-1 is black in every scheme.
    if (role < 0 || role >= COLORROLE_COUNT) return 0;
    if (scheme < 2 || scheme >= kColorSchemeCount) return SystemColor(role);
    // Scheme 4, role 15 reads colors[2], 0xB8B8B8; a role absent from kFixed, such as 35, yields 0
    // under a fixed scheme.
    for (const FixedRole &f : kFixed)
        if (f.role == role) return f.colors[scheme - 2];
    return 0;
}

QPalette SchemePalette(int32_t scheme) {
    // System schemes and out-of-range values use the application palette unchanged.
    if (scheme < 2 || scheme >= kColorSchemeCount) return QApplication::palette();
    // Built on a default palette, so any role not set below keeps Qt's default.
    QPalette p;
    const QColor face = ToQColor(SchemeColor(scheme, COLORROLE_BUTTON_FACE));
    const QColor text = ToQColor(SchemeColor(scheme, COLORROLE_WINDOW_TEXT));
    // Active and Inactive get the same colours, so the dialog looks the same whether or not it has
    // focus.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, face);
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::Text, ToQColor(SchemeColor(scheme, COLORROLE_EDIT_TEXT)));
        p.setColor(g, QPalette::Base, ToQColor(SchemeColor(scheme, COLORROLE_EDIT_BACKGROUND)));
        p.setColor(g, QPalette::Highlight, ToQColor(SchemeColor(scheme, COLORROLE_HIGHLIGHT)));
        p.setColor(g, QPalette::HighlightedText, ToQColor(SchemeColor(scheme, COLORROLE_HIGHLIGHT_TEXT)));
        p.setColor(g, QPalette::Dark, ToQColor(SchemeColor(scheme, COLORROLE_BUTTON_SHADOW)));
        p.setColor(g, QPalette::Light, ToQColor(SchemeColor(scheme, COLORROLE_BUTTON_HIGHLIGHT)));
        p.setColor(g, QPalette::Mid, ToQColor(SchemeColor(scheme, COLORROLE_BUTTON_SHADOW)));
        // Qt's link blue is meant for light faces: on a dark one a light blue keeps links legible.
        const bool darkFace = face.lightnessF() < 0.5;
        // Scheme 2's face 0x343434 has a lightness near 0.2 and gets the light link colours;
        // scheme 5's 0xD6D6D6, near 0.84, gets the dark ones.
        p.setColor(g, QPalette::Link, darkFace ? QColor(0xbf, 0xd7, 0xff) : QColor(0x00, 0x3d, 0xa5));
        p.setColor(g, QPalette::LinkVisited, darkFace ? QColor(0xe0, 0xc8, 0xff) : QColor(0x5a, 0x1e, 0x96));
    }
    // Disabled text drops to the shadow colour while disabled surfaces keep the face, so
    // greyed-out controls sit on the normal background.
    p.setColor(QPalette::Disabled, QPalette::WindowText, ToQColor(SchemeColor(scheme, COLORROLE_BUTTON_SHADOW)));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, ToQColor(SchemeColor(scheme, COLORROLE_BUTTON_SHADOW)));
    p.setColor(QPalette::Disabled, QPalette::Window, face);
    p.setColor(QPalette::Disabled, QPalette::Button, face);
    return p;
}
