// Helpers for the OpenGL tests: a bitmap context that lives for a scope, pixels of a context
// bitmap by window coordinates, a private Xvfb server, and drawing of the test picture.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>

#include "gl/opengl_context.h"

namespace testing_support {

// BGRA bytes of the pixel at window position (x, y), y growing downwards.
std::array<uint8_t, 4> BitmapPixel(const OpenGLContext &context, int32_t x, int32_t y);

// A bitmap context drawing into its own bitmap, made without any window or X server.
class ScopedBitmapContext {
public:
    ScopedBitmapContext(int32_t width, int32_t height);
    ~ScopedBitmapContext();
    ScopedBitmapContext(const ScopedBitmapContext &) = delete;
    ScopedBitmapContext &operator=(const ScopedBitmapContext &) = delete;
    OpenGLContext &context() { return context_; }
    bool valid() const { return context_.type == OPENGLCONTEXT_BITMAP; }

private:
    OpenGLContext context_;
};

// An Xvfb server of our own on a free display, stopped by its process id.
class XvfbServer {
public:
    static bool Installed();
    // `screen` as Xvfb takes it: width x height x depth.
    explicit XvfbServer(const char *screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;
    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string &display() const { return display_; }  // ":NN"

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A mapped window on an X display, with its own connection.
class XTestWindow {
public:
    XTestWindow(const std::string &display, int32_t width, int32_t height);
    ~XTestWindow();
    XTestWindow(const XTestWindow &) = delete;
    XTestWindow &operator=(const XTestWindow &) = delete;
    bool valid() const { return native_.display && native_.window; }
    const NativeWindow &native() const { return native_; }
    // BGRA of what the X server shows at (x, y); alpha is 255.
    std::array<uint8_t, 4> Pixel(int32_t x, int32_t y) const;

private:
    NativeWindow native_;
};

// Draws the test picture into a width x height viewport: a clear colour, a 2 x 2 texture on
// the left half, a half-transparent red quad blended over the top half and an additive green
// quad over the bottom-right quarter.
void DrawTestPicture(int32_t width, int32_t height);
// Checks the picture through a pixel reader (window coordinates); empty when all match. The
// window of a 24-bit X screen keeps no alpha: withAlpha false compares colour only.
template <typename Reader>
std::string CheckTestPicture(int32_t width, int32_t height, Reader pixel, bool withAlpha = true);

}  // namespace testing_support

#include "gl_test_picture.inl"
