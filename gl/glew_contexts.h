// One GLEW state per rendering context, in a table of four slots.
//
// GLEW 2 keeps a single, process-wide set of entry points and flags. Under GLVND every entry
// point it loads is a dispatch stub that calls into whichever context is current on the calling
// thread, so the entry points are valid for all contexts at once. What differs per context are
// the version and extension flags: each slot keeps its own copy of them, captured by glewInit
// while that context was current, and the plug-in reads capabilities only through
// glewGetContext(), never from GLEW's globals.
#pragma once

#include <cstdint>

using RenderingContextHandle = void *;

// The flags the plug-in reads for one context.
struct GlewContextState {
    bool version11, version12, version121, version13, version14, version15;
    bool version20, version21, version30, version31, version32, version33;
    bool version40, version41, version42, version43, version44;
    bool arbTextureMultisample, arbFramebufferObject, arbVertexBufferObject;
    bool arbPixelBufferObject, arbTextureNonPowerOfTwo, arbTextureFloat;
    bool arbShadingLanguage100, arbShaderObjects, arbVertexShader, arbFragmentShader;
};

inline constexpr int kGlewContextSlots = 4;

// The rendering context current on this thread (EGL or GLX), or null.
RenderingContextHandle CurrentRenderingContext();

// Gives the current rendering context a slot and initialises GLEW for it.
bool CreateGLEWContext();
// Frees the slot of a rendering context.
void DeleteGLEWContext(RenderingContextHandle renderingContext);
// The state of the current rendering context's slot, or null (reported).
GlewContextState *glewGetContext();

// The current context's state, or an all-false state when there is none.
const GlewContextState &CurrentGlewState();

// The highest core version GLEW reports (4.4 ... 1.1, 1.21 for 1.2.1), else 0.
double HighestGlewVersion(const GlewContextState &state);

// The number of slots in use (for tests and the log).
int GlewContextsInUse();
