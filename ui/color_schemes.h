// The dialog's colour schemes: 38 colour roles, schemes 0 and 1 taken from the system at the
// time they are chosen, 2 to 5 fixed palettes. Colours are 0x00BBGGRR.
#pragma once

#include <QPalette>
#include <cstdint>

inline constexpr int32_t kColorSchemeCount = 6;

enum ColorRole : int32_t {
    COLORROLE_WINDOW_TEXT = 8,
    COLORROLE_HIGHLIGHT = 13,
    COLORROLE_HIGHLIGHT_TEXT = 14,
    COLORROLE_BUTTON_FACE = 15,
    COLORROLE_BUTTON_SHADOW = 16,
    COLORROLE_BUTTON_HIGHLIGHT = 20,
    COLORROLE_EDIT_TEXT = 33,
    COLORROLE_EDIT_BACKGROUND = 34,
    COLORROLE_EDIT_ACTIVE = 36,
    COLORROLE_COUNT = 38,
};

// Scheme 0 or 1 from the system's button face; other values are kept.
int32_t ResolveSystemScheme(int32_t scheme);
// The colour of a role in a scheme (schemes 0 and 1 read the system palette).
uint32_t SchemeColor(int32_t scheme, int32_t role);
QColor ToQColor(uint32_t bgr);
// The palette the dialog and its children are painted with.
QPalette SchemePalette(int32_t scheme);

class QWidget;
// Draws the radio buttons below `root` with a checked mark in the palette's highlight colour:
// the application style's small dot in a darkened text colour all but vanishes on the dark
// schemes. Call it once the buttons exist.
void UseSchemeIndicators(QWidget *root);
