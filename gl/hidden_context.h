// The hidden window and its context, with which the installer analyses the machine's OpenGL.
// Without an X server the hidden window has no display and only bitmap contexts are offered.
#pragma once

#include "gl/opengl_context.h"

bool CreateHiddenWindow(NativeWindow *window);
void DestroyHiddenWindow(NativeWindow *window);

// Creates the hidden window and a context on it: a screen context when the hardware window
// format is found (and the caller allows it with gpuAcceleration true), else a bitmap context
// with its own bitmap. gpuAcceleration says on return which one it is.
bool CreateHiddenOpenGLContext(OpenGLContext *context, PixelFormatDescriptor *descriptor,
                               bool *gpuAcceleration);
void DestroyHiddenOpenGLContext(OpenGLContext *context);
