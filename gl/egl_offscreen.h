// The offscreen EGL side of the bitmap contexts: one display on Mesa's surfaceless platform
// (else the default display), its configurations as bitmap pixel formats, and contexts made
// current without a window. The display is counted: opened by its first user and terminated
// by its last, so the driver's threads never outlive the contexts.
#pragma once

#include <EGL/egl.h>

#include <vector>

#include "gl/pixel_format.h"

namespace gl_egl {

// Counts one more user of the display, initialising it for the first; EGL_NO_DISPLAY (and no
// user counted) when there is none. Every successful call is matched by a release.
EGLDisplay AcquireOffscreenDisplay();
void ReleaseOffscreenDisplay();

// Appends the 8-bit RGB configurations that render desktop OpenGL.
void AppendOffscreenFormats(std::vector<PixelFormatDescriptor> *formats);

// Only while the caller holds the display: configurations die with it.
EGLConfig FindOffscreenConfig(int32_t configId);

// No surface where surfaceless contexts are offered, else a 1 x 1 pbuffer. False on failure.
bool CreateOffscreenSurface(EGLConfig config, EGLSurface *surface);
EGLContext CreateOffscreenContext(EGLConfig config);
bool MakeOffscreenCurrent(EGLSurface surface, EGLContext context);
bool IsOffscreenContextCurrent(EGLContext context);
void ReleaseOffscreenCurrent();

}  // namespace gl_egl
