// The host's image in memory: read from the host tile by tile and plane by plane, written
// back the same way with progress and cancel.
#pragma once

#include <cstdint>

#include "image/image.h"

// Reads the filter rectangle of the host's image into `image` (the caller's: Start keeps it in
// its AnalysedHostImage).
bool ReadHostImage(Image *image);
// The two halves of ReadHostImage: the image made to the filter rectangle's size, mode and
// profile (no call to the host's pixels), then its pixels read from the host.
bool ShapeHostImage(Image *image);
bool ReadHostImagePixels(Image *image);
bool WriteHostImage(const Image *image);
// Tells the host the transfer is over (when the run's result is 0) and frees the image.
void DestroyHostImage(Image *image);

// Host planes of the current filter record: colour planes (inLayerPlanes, else by mode) and
// the transparency plane after them.
int ColorPlanesOfHost();
int TransparencyPlanesOfHost();
// The image channel that host plane p travels in.
int ChannelOfPlane(const Image *image, int plane, int colorPlanes);
