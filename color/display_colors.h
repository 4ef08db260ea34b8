// Colours converted for the preview's display: one colour at a time, or every pixel colour of a
// preview template. Over-range light is reduced to 16 bits with a power-of-two multiplier, so
// that it keeps its ratio to full intensity through a 16-bit transform.
#pragma once

#include <cstdint>

#include <lcms2.h>

#include "image/gamma_tables.h"
#include "image/image.h"

// The colour of one pixel of a preview template, as the display conversion needs it: three
// colour fractions and the pixel's weight, all on the 0xFFFFFFFE fraction scale.
struct ShapePixelColor {
    uint32_t red, green, blue;
    uint32_t weight;
};

// The pixel colours of one template.
struct ShapeColorList {
    ShapePixelColor *pixels;
    uint64_t count;
};

// How a channel of up to 32 bits is brought to 16 bits: all below 2^24 by 8 bits (multiplier
// 1), any reaching 2^28 by 16 bits (multiplier 256), otherwise by 12 bits (multiplier 16).
struct ColorReduction {
    uint32_t shift;
    uint32_t multiplier;
};
ColorReduction ChooseColorReduction(uint32_t red, uint32_t green, uint32_t blue);

// Premultiplies red, green and blue by alpha and makes alpha full; with a display transform
// (RGB 16-bit both ways) the colour then becomes linear display light through the display's
// 16-bit-to-linear table, times the reduction's multiplier.
void ConvertColorForDisplay(ImageSample *color, cmsHTRANSFORM displayTransform,
                            const GammaTables *displayGammaTables);

// Premultiplies every pixel colour by its weight (the weight becomes full), then converts the
// colours from `sourceProfile` to `displayProfile` and writes them back at their own scale.
// False, with the colours premultiplied but unconverted, when no transform can be had.
bool ConvertShapeColorsForDisplay(ShapeColorList *shape, cmsHPROFILE sourceProfile,
                                  cmsHPROFILE displayProfile);
