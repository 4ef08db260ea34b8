// The GLX side of the window contexts: the frame-buffer configurations of a window's screen as
// pixel formats, and whether the screen's renderer is accelerated.
#pragma once

#include <GL/glx.h>

#include <vector>

#include "gl/pixel_format.h"

namespace gl_glx {

// Appends the 8-bit RGB configurations of the window's screen; false when the window's
// attributes or the configurations cannot be read.
bool AppendWindowFormats(const NativeWindow &window, std::vector<PixelFormatDescriptor> *formats);

// The configuration with this id on the window's screen, or null.
GLXFBConfig FindWindowConfig(const NativeWindow &window, int32_t configId);

// GLX_MESA_query_renderer's answer for the screen; true when the driver does not say.
bool RendererIsAccelerated(Display *display, int screen);

}  // namespace gl_glx
