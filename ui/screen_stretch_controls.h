// The preview's screen-only stretch in the main dialog: a check box (off at first) and, for an
// image that looks linear (unstretched), a one-line note. The stretch changes only what the
// preview shows; OK writes the filter's result as it is.
#pragma once

#include <functional>

#include "image/image.h"

class QCheckBox;
class QLabel;
class QWidget;

struct ScreenStretchControls {
    QCheckBox *box = nullptr;
    QLabel *note = nullptr;  // shown only when the image looks linear
};

ScreenStretchControls MakeScreenStretchControls(QWidget *parent, const Image *hostImage,
                                                std::function<void(bool)> onToggled);
