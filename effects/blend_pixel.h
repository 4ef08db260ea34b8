// Combining one source pixel with one destination pixel: effects are added into an effect
// tile ('KXad') and the finished tile is screened onto the image ('scrn'). Only the
// destination's red, green and blue change.
#pragma once

#include <cstdint>

#include "image/image.h"

inline constexpr uint32_t BLENDMODE_ADD_EFFECT = 0x4B586164;  // 'KXad'
inline constexpr uint32_t BLENDMODE_SCREEN = 0x7363726E;      // 'scrn'

// Updates destination in place; an unknown mode is logged and changes nothing.
void BlendPixel(ImageSample *destination, const ImageSample *source, uint32_t mode);
