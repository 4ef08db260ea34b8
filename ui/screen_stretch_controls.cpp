/*
 * Builds the preview's screen-stretch check box and linear-image note as children of `parent` and
 * returns both pointers; the box passes each toggle to `onToggled`, and the note's visibility is
 * set here from the host image's code statistics.
 */
#include "ui/screen_stretch_controls.h"

#include <QCheckBox>
#include <QLabel>

#include "preview/screen_stretch.h"

ScreenStretchControls MakeScreenStretchControls(QWidget *parent, const Image *hostImage,
                                                std::function<void(bool)> onToggled) {
    ScreenStretchControls c;
    c.box = new QCheckBox("S&tretch on screen", parent);
    c.box->setToolTip("Stretch on screen - Brightens a linear (unstretched) image in the preview only, "
                      "as an automatic stretch does; OK writes the image without it.");
    QObject::connect(c.box, &QCheckBox::toggled, parent, [onToggled](bool on) { onToggled(on); });
    c.note = new QLabel("Looks linear (unstretched)", parent);
    c.note->setToolTip("Its sky lies less than 1/32 of full scale above its black level and is not clipped, "
                       "so it shows nearly black; \"Stretch on screen\" shows it brighter without changing "
                       "what OK writes.");
    // Without a host image the note stays hidden.
    c.note->setVisible(hostImage && LooksLinear(ImageCodeStatistics(*hostImage)));
    return c;
}
