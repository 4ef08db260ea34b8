// Rendering contexts: a screen context on a native window (GLX, double-buffered, swapped by the
// thread that owns it) and bitmap contexts that draw offscreen (EGL) into a framebuffer object
// whose frames are read back into a 32-bit image.
#pragma once

#include <cstdint>

#include "gl/glew_contexts.h"
#include "gl/pixel_format.h"
#include "image/tracked_buffer.h"

enum OpenGLContextType : int32_t {
    OPENGLCONTEXT_INVALID = 0,
    OPENGLCONTEXT_SCREEN = 1,
    OPENGLCONTEXT_BITMAP = 2,
};

struct ViewportRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// The header of a context bitmap: 32 bits per pixel, uncompressed, bottom-up rows (row 0 of
// the pixels is the bottom of the picture, as glReadPixels delivers it), BGRA byte order.
struct ContextBitmapHeader {
    uint32_t size = 124;
    int32_t width = 0;
    int32_t height = 0;  // positive: bottom-up rows
    uint16_t planes = 1;
    uint16_t bitCount = 32;
    uint32_t compression = 0;                // BI_RGB
    uint32_t colorSpaceType = 0x57696E20;    // 'Win '
    uint32_t intent = 4;                     // LCS_GM_IMAGES
};

// A 32-bit image the frames of a bitmap context are read back into.
struct ContextBitmap {
    ContextBitmapHeader header;
    TrackedBuffer bits;
};

// (Re)creates a bitmap of the size, cleared to zero. False when memory could not be had.
bool CreateContextBitmap(int32_t width, int32_t height, ContextBitmap *bitmap);
void DestroyContextBitmap(ContextBitmap *bitmap);

// The drawing target of a context: the window's display and drawable (type 1) or the EGL
// display, its surface and the framebuffer object frames are drawn into (type 2).
struct GLDeviceContext {
    void *display = nullptr;
    unsigned long drawable = 0;
    void *eglSurface = nullptr;
    uint32_t framebuffer = 0;
    uint32_t colorRenderbuffer = 0;
};

struct OpenGLContext {
    int32_t type = OPENGLCONTEXT_INVALID;
    NativeWindow window;
    GLDeviceContext deviceContext;
    RenderingContextHandle renderingContext = nullptr;
    ContextBitmapHeader bitmapHeader;
    void *bitmapBits = nullptr;
    ContextBitmap *bitmap = nullptr;  // the screen bitmap, or the context's own one
    bool ownsBitmap = false;
    ViewportRect bitmapRect;
    int32_t width = 0;
    int32_t height = 0;
};

OpenGLContext CreateScreenContext(const NativeWindow &window, const ViewportRect &viewport,
                                  int32_t format, const PixelFormatDescriptor &descriptor);
// Draws into screenBitmap, which is (re)created at the viewport's size.
OpenGLContext CreateBitmapContext(const ViewportRect &viewport, int32_t format,
                                  const PixelFormatDescriptor &descriptor,
                                  ContextBitmap *screenBitmap);
// Draws into a bitmap of its own of the client size.
OpenGLContext CreateBitmapContextWithBitmap(const NativeWindow &window, const ViewportRect &client,
                                            int32_t format, const PixelFormatDescriptor &descriptor);
void ReleaseOpenGLContext(OpenGLContext *context);
// Points a bitmap context at another bitmap, resizing its framebuffer to the bitmap's size.
bool ResizeBitmapContext(OpenGLContext *context, ContextBitmap *bitmap);

// Viewport and an orthographic projection in window pixels, y growing downwards.
bool SetGLSize(const ViewportRect &rectangle);

// Binds what the context's frames are drawn into (its framebuffer object, or the window).
void BindContextFramebuffer(const OpenGLContext &context);
// Shows the drawn frame: swaps a screen context's buffers, reads a bitmap context's frame back
// into its bitmap. Call on the thread the context is current on.
bool PresentOpenGLFrame(const OpenGLContext &context);

// Logs the implementation report of the current context.
void ReportOpenGLImplementation();
