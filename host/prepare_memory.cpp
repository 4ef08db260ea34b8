/*
 * Works out the memory figures of the Prepare selector from the host's image mode and size: a
 * buffer space that grows with the image up to a cap, and a maxSpace that is only ever lowered to
 * a figure bounded at 1024 x 1024 per plane.
 */
#include "host/prepare_memory.h"

#include <algorithm>

#include "runtime/debug_report.h"

int32_t BytesPerChannelOfHostMode(int32_t imageMode) {
    if (imageMode >= 0 && imageMode <= 9) return 1;
    if (imageMode >= 10 && imageMode <= 15) return 2;
    if (imageMode == 16 || imageMode == 17) return 4;
    REPORT_DEBUG(kTitleUnexpected, "Error:  Unrecognized image mode.");
    return 1;
}

int32_t ComputeBufferSpace(int32_t imageMode, int64_t width, int64_t height) {
    constexpr int64_t kCap = 1'000'000'000;
    const int64_t bytes = BytesPerChannelOfHostMode(imageMode);
    width = std::max<int64_t>(width, 0);
    height = std::max<int64_t>(height, 0);
    // Every factor is below 2^31, so the product fits; the cap check avoids the last multiply.
    const int64_t perImage = bytes * width * height + 1'250'000;
    // Example: a 1-byte mode at 10000 x 10000 gives 101,250,000 per image, above 62,500,000, so
    // the cap is returned without the multiply by 16.
    if (perImage > kCap / 16) return int32_t(kCap);
    return int32_t(std::min<int64_t>(16 * perImage, kCap));
}

int32_t ComputeMaxSpace(int32_t currentMaxSpace, int64_t width, int64_t height, int32_t planes) {
    // Example: 3000 x 2000 with 3 planes gives 2 x 1024 x 1024 x 3 = 6,291,456, used only if below
    // the current maxSpace; negative sizes or planes give 0.
    const int64_t wanted = 2 * std::clamp<int64_t>(height, 0, 1024) *
                           std::clamp<int64_t>(width, 0, 1024) * std::max(planes, 0);
    return int32_t(std::min<int64_t>(currentMaxSpace, wanted));
}
