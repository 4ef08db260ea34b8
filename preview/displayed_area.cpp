/*
 * Places a zoomed image in the proxy's client area, centred inside a one-pixel border and clipped
 * to it.
 */
#include "preview/scaled_proxy_layer.h"

#include <algorithm>

int64_t ScaledExtent(int64_t extent, double zoom) {
    if (zoom == 100.0) return extent;
    return std::max<int64_t>(1, int64_t(double(extent) * zoom / 100.0 + 1e-10));
}

ImageRect DisplayedArea(int32_t clientWidth, int32_t clientHeight, int64_t imageWidth,
                        int64_t imageHeight, double zoom) {
    const int32_t innerW = std::max(0, clientWidth - 2), innerH = std::max(0, clientHeight - 2);
    const int64_t w = ScaledExtent(imageWidth, zoom), h = ScaledExtent(imageHeight, zoom);
    // With a client 102 wide (inner 100) and an image 50 wide at zoom 100, x = 26 and right = 76;
    // wider images start at 1 and are clipped at 101.
    const int64_t x = w < innerW ? (innerW - w) / 2 + 1 : 1;
    const int64_t y = h < innerH ? (innerH - h) / 2 + 1 : 1;
    return {int32_t(x), int32_t(y), int32_t(std::min<int64_t>(x + w, 1 + innerW)),
            int32_t(std::min<int64_t>(y + h, 1 + innerH))};
}
