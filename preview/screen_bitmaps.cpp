/*
 * Keeps the two context bitmaps of the software path and the mutex that guards them. The render
 * thread attaches the back bitmap to the OpenGL context, draws into it, and then publishes it by
 * exchanging the back and front pointers. The painting side copies or sizes the front bitmap. The
 * swap and every read of the front bitmap go through LockScreenBitmaps on one mutex.
 * CreateScreenBitmapMutex must therefore run first: without the mutex, publishing, copying and
 * sizing return false.
 */
#include "preview/screen_bitmaps.h"

#include <cstring>
#include <utility>

#include "runtime/debug_report.h"

namespace {

// Waits without a time limit. An abandoned mutex still counts as held, because the wait passes
// ownership even then, so the caller goes on and must release it. Timeouts and other failures are
// reported, and the caller then does not own the mutex.
bool LockScreenBitmaps(ScreenBitmaps *screen) {
    const uint32_t wait = platform::WaitForSingleObject(platform::AsWaitable(screen->ScreenBitmapMutex),
                                                        platform::kInfinite);
    if (wait == platform::WAIT_OBJECT_0) return true;
    if (wait == platform::WAIT_ABANDONED_0) {
        REPORT_DEBUG(kTitleUnexpected, "Wait for Proxy Window screen bitmap failed since the owning "
                                       "thread exited:  WAIT_ABANDONED");
        return true;  // the mutex is ours now
    }
    if (wait == platform::WAIT_TIMEOUT)
        REPORT_DEBUG(kTitleUnexpected, "Wait for Proxy Window screen bitmap timed out:  WAIT_TIMEOUT");
    else
        REPORT_DEBUG(kTitleUnexpected, "Attempt to wait for Proxy Window screen bitmap failed.");
    return false;
}

}  // namespace

bool CreateScreenBitmapMutex(ScreenBitmaps *screen) {
    screen->ScreenBitmapMutex = platform::CreateMutex(false);
    return screen->ScreenBitmapMutex != nullptr;
}

bool PublishScreenBitmap(ScreenBitmaps *screen) {
    if (!screen->ScreenBitmapMutex || !LockScreenBitmaps(screen)) return false;
    // Swapping pointers rather than pixels keeps publishing cheap. The old front becomes the next
    // back and is reused when its size still matches.
    std::swap(screen->back, screen->front);
    screen->newBitmap = true;
    ++screen->published;
    platform::ReleaseMutex(screen->ScreenBitmapMutex);
    return true;
}

bool AttachBackgroundBitmap(ScreenBitmaps *screen, OpenGLContext *context, int32_t width,
                            int32_t height) {
    ContextBitmap *back = screen->back;
    // The bitmap is recreated only when the size changes or when it has no pixels yet, so frames
    // of the same size reuse the same storage.
    if (back->header.width != width || back->header.height != height || !back->bits.data) {
        if (!CreateContextBitmap(width, height, back)) {
            REPORT_DEBUG(kTitleUnexpected, "Failed to create new screen bitmap");
            return false;
        }
    }
    // The back bitmap is attached without taking the mutex; only the pointer exchange and the
    // front reads are locked.
    context->bitmap = back;
    context->bitmapHeader = back->header;
    context->bitmapBits = back->bits.data;
    return true;
}

bool CopyFrontBitmap(ScreenBitmaps *screen, uint8_t *out, int32_t width, int32_t height) {
    if (!screen->ScreenBitmapMutex || !LockScreenBitmaps(screen)) return false;
    const ContextBitmap *front = screen->front;
    const bool ok = screen->published > 0 && front->bits.data && front->header.width == width &&
                    front->header.height == height;
    if (ok) {
        // Rows are 4 bytes a pixel with no padding, so a width of 300 gives 1200 bytes. The front
        // bitmap stores its rows bottom-up, so output row y comes from stored row height-1-y.
        const uint64_t row = uint64_t(width) * 4;
        const auto *bits = static_cast<const uint8_t *>(front->bits.data);
        for (int32_t y = 0; y < height; ++y)  // bottom-up rows
            std::memcpy(out + uint64_t(y) * row, bits + uint64_t(height - 1 - y) * row, row);
    }
    // The new-bitmap flag is cleared even when the copy fails, for example on a size mismatch.
    screen->newBitmap = false;
    platform::ReleaseMutex(screen->ScreenBitmapMutex);
    return ok;
}

void DestroyScreenBitmaps(ScreenBitmaps *screen) {
    DestroyContextBitmap(&screen->bitmaps[0]);
    DestroyContextBitmap(&screen->bitmaps[1]);
    if (screen->ScreenBitmapMutex) platform::CloseHandle(platform::AsWaitable(screen->ScreenBitmapMutex));
    screen->ScreenBitmapMutex = nullptr;
    // Restores the initial pairing and zeroes the publish count, so the struct can be set up again
    // after destruction.
    screen->back = &screen->bitmaps[0];
    screen->front = &screen->bitmaps[1];
    screen->published = 0;
}

bool FrontBitmapSize(ScreenBitmaps *screen, int32_t *width, int32_t *height) {
    if (!screen->ScreenBitmapMutex || !LockScreenBitmaps(screen)) return false;
    // Width and height are written even when false is returned, taken from whatever header the
    // front bitmap holds.
    const bool ok = screen->published > 0 && screen->front->bits.data;
    *width = screen->front->header.width;
    *height = screen->front->header.height;
    platform::ReleaseMutex(screen->ScreenBitmapMutex);
    return ok;
}
