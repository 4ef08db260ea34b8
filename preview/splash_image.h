// The picture the preview shows while the star analysis runs: a star with four spikes and a
// soft glow on a dark ground, made once in linear light (the frame's display gamma is applied
// to it as to every frame).
#pragma once

#include "image/image.h"

inline constexpr int32_t kSplashWidth = 240;
inline constexpr int32_t kSplashHeight = 160;

// An 8-bit RGB image of kSplashWidth x kSplashHeight; false when it cannot be made.
bool MakeSplashImage(Image *image);
