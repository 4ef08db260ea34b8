// Pieces the context files share.
#pragma once

#include "gl/opengl_context.h"

// Deletes a bitmap context's framebuffer object (the context must be current).
void ReleaseBitmapFramebuffer(OpenGLContext *context);
