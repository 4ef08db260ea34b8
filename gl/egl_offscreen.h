// The offscreen EGL side of the bitmap contexts: one display on Mesa's surfaceless platform
// (else the default display), its configurations as bitmap pixel formats, and contexts made
// current without a window.
#pragma once

#include <EGL/egl.h>

#include <vector>

#include "gl/pixel_format.h"

namespace gl_egl {

// Initialised on first use and kept for the life of the module; EGL_NO_DISPLAY when none.
EGLDisplay OffscreenDisplay();

// Appends the 8-bit RGB configurations that render desktop OpenGL.
void AppendOffscreenFormats(std::vector<PixelFormatDescriptor> *formats);

EGLConfig FindOffscreenConfig(int32_t configId);

// No surface where surfaceless contexts are offered, else a 1 x 1 pbuffer. False on failure.
bool CreateOffscreenSurface(EGLConfig config, EGLSurface *surface);
EGLContext CreateOffscreenContext(EGLConfig config);
bool MakeOffscreenCurrent(EGLSurface surface, EGLContext context);
bool IsOffscreenContextCurrent(EGLContext context);
void ReleaseOffscreenCurrent();

}  // namespace gl_egl
