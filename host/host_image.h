// The host's image in memory: read from the host tile by tile and plane by plane, written
// back the same way with progress and cancel.
#pragma once

#include <cstdint>

#include "effects/effect_state.h"
#include "image/image.h"

// The copy of the filter rectangle read at Start; empty outside Start.
extern Image gHostImage;

bool ReadHostImage();
bool WriteHostImage(const Image *image);
void DestroyHostImage();

// Host planes of the current filter record: colour planes (inLayerPlanes, else by mode) and
// the transparency plane after them.
int ColorPlanesOfHost();
int TransparencyPlanesOfHost();
// The image channel that host plane p travels in.
int ChannelOfPlane(const Image *image, int plane, int colorPlanes);
