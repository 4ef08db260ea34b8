// Pixel formats: what a window's display offers for OpenGL, described with the flags the
// selection rules are written in, and the choice between the hardware window format and the
// software bitmap format.
//
// On this platform the formats of a window are the GLX frame-buffer configurations of its
// screen (drawing to the window only when their visual is the window's), followed by the
// offscreen EGL configurations, which are always generic bitmap formats: the render thread draws
// them into a framebuffer object and reads each frame back into a 32-bit image. A GLX renderer
// that reports itself unaccelerated (GLX_MESA_query_renderer) makes its formats generic.
#pragma once

#include <cstdint>
#include <vector>

// Descriptor flags.
inline constexpr uint32_t PFD_DOUBLEBUFFER = 0x00000001;
inline constexpr uint32_t PFD_DRAW_TO_WINDOW = 0x00000004;
inline constexpr uint32_t PFD_DRAW_TO_BITMAP = 0x00000008;
inline constexpr uint32_t PFD_SUPPORT_GDI = 0x00000010;
inline constexpr uint32_t PFD_SUPPORT_OPENGL = 0x00000020;
inline constexpr uint32_t PFD_GENERIC_FORMAT = 0x00000040;
inline constexpr uint32_t PFD_NEED_PALETTE = 0x00000080;
inline constexpr uint32_t PFD_NEED_SYSTEM_PALETTE = 0x00000100;
inline constexpr uint32_t PFD_GENERIC_ACCELERATED = 0x00001000;

inline constexpr uint8_t PFD_TYPE_RGBA = 0;
inline constexpr uint8_t PFD_TYPE_COLORINDEX = 1;

// Which system interface a format belongs to.
enum PixelFormatSource : int32_t {
    PIXELFORMAT_SOURCE_NONE = 0,
    PIXELFORMAT_SOURCE_GLX = 1,  // window contexts
    PIXELFORMAT_SOURCE_EGL = 2,  // offscreen bitmap contexts
};

struct PixelFormatDescriptor {
    uint32_t flags = 0;
    uint8_t pixelType = PFD_TYPE_RGBA;
    uint8_t colorBits = 0;
    uint8_t alphaBits = 0;
    int32_t source = PIXELFORMAT_SOURCE_NONE;
    int32_t configId = 0;  // GLX_FBCONFIG_ID or EGL_CONFIG_ID
};

// A native X11 window: its display connection (Display *) and window id. A window with no
// display stands for a drawing target without an X server; it offers only bitmap formats.
struct NativeWindow {
    void *display = nullptr;
    unsigned long window = 0;
};

// The selection rules over a list of formats (index 1 is the list's first entry). Returns the
// chosen index or 0; sets the descriptor and whether the hardware window format was taken.
int32_t ChoosePixelFormat(const std::vector<PixelFormatDescriptor> &formats, bool forceSoftware,
                          PixelFormatDescriptor *descriptor, bool *gpuAcceleration);

// Lists every format the window's display offers; false when they cannot be listed.
bool EnumeratePixelFormats(const NativeWindow &window, std::vector<PixelFormatDescriptor> *formats);

// Enumerates and chooses, with the log lines and reports of the selection.
int32_t SelectPixelFormat(const NativeWindow &window, bool forceSoftware,
                          PixelFormatDescriptor *descriptor, bool *gpuAcceleration);

// Test switch: an unaccelerated renderer (such as llvmpipe) counts as hardware, so the window
// path can run on a machine without a GPU. Also set by the environment variable
// VEXOLITE_GL_UNACCELERATED_AS_HARDWARE=1.
void SetUnacceleratedCountsAsHardware(bool enabled);
bool UnacceleratedCountsAsHardware();
