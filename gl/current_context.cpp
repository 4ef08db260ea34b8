#include <EGL/egl.h>
#include <GL/glx.h>

#include "gl/glew_contexts.h"

RenderingContextHandle CurrentRenderingContext() {
    // A thread has at most one current context; ask EGL first because its answer depends on
    // the API bound on this thread, which the bitmap contexts set to desktop OpenGL.
    if (eglQueryAPI() == EGL_OPENGL_API) {
        if (EGLContext context = eglGetCurrentContext(); context != EGL_NO_CONTEXT)
            return context;
    }
    return glXGetCurrentContext();
}
