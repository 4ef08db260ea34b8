// The preview's copies of the host image: level 0 colour-converted for the display and
// linearised, levels 1 to 15 each half the size of the one before, so that every zoom draws
// from the smallest level that is still at least as large as the view.
#pragma once

#include <atomic>
#include <cstdint>

#include <lcms2.h>

#include "image/image.h"

inline constexpr int32_t kHostProxyLevels = 16;

struct HostProxyImage {
    Image levels[kHostProxyLevels];
    double scales[kHostProxyLevels][2] = {};
    int32_t levelCount = 0;
    bool rendered = false;
    bool opaque = false;  // no pixel of the image is transparent
};

// Builds the levels once (true at once when they exist). False when stopped or out of memory.
bool CreateHostProxyImage(HostProxyImage *proxy, const Image *hostImage, cmsHPROFILE displayProfile,
                          bool sixteenBit, const std::atomic<bool> *stop);
// The level for the scale (sx, sy): its record is copied into image and the scale replaced by the
// level's own.
bool GetHostProxyImageInfo(const HostProxyImage *proxy, Image *image, double *sx, double *sy);
// Index of the level GetHostProxyImageInfo picks.
int32_t HostProxyLevelFor(const HostProxyImage *proxy, double sx, double sy);
void DestroyHostProxyImage(HostProxyImage *proxy);
