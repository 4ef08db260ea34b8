// The host's image in memory: read from the host tile by tile and plane by plane, written
// back the same way with progress and cancel.
#pragma once

#include <cstdint>

#include "image/image.h"

// The copy of the filter rectangle read at Start; empty outside Start.
extern Image gHostImage;
// The host image diagonal: no effect reaches farther from its star.
extern int64_t MaximumExtent;

bool ReadHostImage();
bool WriteHostImage(const Image *image);
void DestroyHostImage();

// Host planes of the current filter record: colour planes (inLayerPlanes, else by mode) and
// the transparency plane after them.
int ColorPlanesOfHost();
int TransparencyPlanesOfHost();
// The image channel that host plane p travels in.
int ChannelOfPlane(const Image *image, int plane, int colorPlanes);
