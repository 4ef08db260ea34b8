// The pair of screen bitmaps of the software path: the render thread reads each frame back into
// the back bitmap and exchanges it with the front one under ScreenBitmapMutex; the proxy window
// paints only the front bitmap, under the same mutex.
#pragma once

#include <cstdint>

#include "gl/opengl_context.h"
#include "platform/sync.h"

struct ScreenBitmaps {
    ContextBitmap bitmaps[2];
    ContextBitmap *back = &bitmaps[0];
    ContextBitmap *front = &bitmaps[1];
    platform::Mutex *ScreenBitmapMutex = nullptr;
    bool newBitmap = false;
    uint64_t published = 0;  // frames published so far
};

bool CreateScreenBitmapMutex(ScreenBitmaps *screen);
// Exchanges back and front and raises new-bitmap. False when the mutex could not be had.
bool PublishScreenBitmap(ScreenBitmaps *screen);
// Makes the back bitmap width x height (kept when it already is) and points the context at it.
bool AttachBackgroundBitmap(ScreenBitmaps *screen, OpenGLContext *context, int32_t width,
                            int32_t height);
// Copies the front bitmap out under the mutex: BGRA rows top-down, width x height x 4 bytes.
// False when there is no frame yet or the size differs.
bool CopyFrontBitmap(ScreenBitmaps *screen, uint8_t *out, int32_t width, int32_t height);
void DestroyScreenBitmaps(ScreenBitmaps *screen);

// The size of the front bitmap, read under the mutex; false when nothing was published yet.
bool FrontBitmapSize(ScreenBitmaps *screen, int32_t *width, int32_t *height);
