// Colour conversion of whole images and of tiles between images, split into horizontal strips
// that worker threads convert at the same time through one shared transform.
#pragma once

#include <lcms2.h>

#include "image/image.h"

// Converts the image's pixels in place from its profile to `target` (on worker threads when
// `threaded` and there is more than one worker) and makes `target` its profile.
bool ConvertColorOf(Image *image, cmsHPROFILE target, bool threaded);

// Copies a region of `source` to `destination`, converting from the source's profile and format
// to the destination's; alpha and (when the destination has one) the mask plane come along.
// The region is `sourceRect` placed at the top left of `destinationRect`, clipped to both images.
bool CopyTileWithColorConversion(const Image *source, const ImageRect &sourceRect,
                                 Image *destination, const ImageRect &destinationRect);
