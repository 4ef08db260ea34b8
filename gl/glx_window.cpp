/*
 * Turns the GLX frame-buffer configurations of a window's screen into pixel-format descriptors and
 * back. The window's attributes give its screen and visual. Each configuration with 8-bit red,
 * green and blue becomes a descriptor tagged with its GLX configuration id, which FindWindowConfig
 * later uses to ask GLX for that same configuration. Formats are marked generic when the renderer
 * reports no acceleration, unless UnacceleratedCountsAsHardware says to treat it as hardware.
 */
#include <GL/glew.h>

#include "gl/glx_window.h"

#include <X11/Xlib.h>

#include <cstring>

namespace gl_glx {
namespace {

// From GLX_MESA_query_renderer.
constexpr int kRendererAccelerated = 0x8186;
using QueryRendererInteger = Bool (*)(Display *, int, int, int, unsigned int *);

int Attribute(Display *display, GLXFBConfig config, int name) {
    // A failed query leaves 0, so an unreadable attribute reads as absent; a configuration with an
    // unreadable red size is skipped.
    int value = 0;
    glXGetFBConfigAttrib(display, config, name, &value);
    return value;
}

struct WindowScreen {
    int screen = 0;
    VisualID visual = 0;
};

bool ReadWindowScreen(const NativeWindow &window, WindowScreen *out) {
    auto *display = static_cast<Display *>(window.display);
    XWindowAttributes attributes;
    // A window with no display, a zero window id or unreadable attributes gives no screen.
    if (!display || !window.window || !XGetWindowAttributes(display, window.window, &attributes))
        return false;
    out->screen = XScreenNumberOfScreen(attributes.screen);
    out->visual = XVisualIDFromVisual(attributes.visual);
    return true;
}

PixelFormatDescriptor Describe(Display *display, GLXFBConfig config, VisualID windowVisual,
                               bool generic) {
    PixelFormatDescriptor format;
    const int renderType = Attribute(display, config, GLX_RENDER_TYPE);
    const int drawableType = Attribute(display, config, GLX_DRAWABLE_TYPE);
    if (renderType & GLX_RGBA_BIT) format.flags |= PFD_SUPPORT_OPENGL;
    // Without the RGBA bit the configuration is a color-index one and gets no OpenGL support flag.
    format.pixelType = (renderType & GLX_RGBA_BIT) ? PFD_TYPE_RGBA : PFD_TYPE_COLORINDEX;
    // A window's visual is fixed when it is created: only configurations of that visual draw
    // to it.
    if ((drawableType & GLX_WINDOW_BIT) &&
        VisualID(Attribute(display, config, GLX_VISUAL_ID)) == windowVisual)
        format.flags |= PFD_DRAW_TO_WINDOW;
    if (Attribute(display, config, GLX_DOUBLEBUFFER)) format.flags |= PFD_DOUBLEBUFFER;
    if (generic) format.flags |= PFD_GENERIC_FORMAT;
    // GLX_BUFFER_SIZE counts all color bits including alpha, e.g. 32 for 8-bit RGBA.
    format.colorBits = uint8_t(Attribute(display, config, GLX_BUFFER_SIZE));
    format.alphaBits = uint8_t(Attribute(display, config, GLX_ALPHA_SIZE));
    format.source = PIXELFORMAT_SOURCE_GLX;
    format.configId = Attribute(display, config, GLX_FBCONFIG_ID);
    return format;
}

}  // namespace

bool RendererIsAccelerated(Display *display, int screen) {
    const char *extensions = glXQueryExtensionsString(display, screen);
    // A driver without the extension is treated as accelerated; strstr matches the name anywhere
    // in the list.
    if (!extensions || !std::strstr(extensions, "GLX_MESA_query_renderer")) return true;
    auto query = reinterpret_cast<QueryRendererInteger>(glXGetProcAddressARB(
        reinterpret_cast<const GLubyte *>("glXQueryRendererIntegerMESA")));
    unsigned int accelerated = 1;
    // A missing entry point or a failed query also answers accelerated, because accelerated starts
    // at 1.
    if (!query || !query(display, screen, 0, kRendererAccelerated, &accelerated)) return true;
    return accelerated != 0;
}

bool AppendWindowFormats(const NativeWindow &window, std::vector<PixelFormatDescriptor> *formats) {
    WindowScreen screen;
    if (!ReadWindowScreen(window, &screen)) return false;
    auto *display = static_cast<Display *>(window.display);
    int count = 0;
    GLXFBConfig *configs = glXGetFBConfigs(display, screen.screen, &count);
    if (!configs) return false;
    const bool generic =
        !RendererIsAccelerated(display, screen.screen) && !UnacceleratedCountsAsHardware();
    for (int i = 0; i < count; ++i) {
        if (Attribute(display, configs[i], GLX_RED_SIZE) != 8 ||
            Attribute(display, configs[i], GLX_GREEN_SIZE) != 8 ||
            Attribute(display, configs[i], GLX_BLUE_SIZE) != 8)
            continue;
        formats->push_back(Describe(display, configs[i], screen.visual, generic));
    }
    XFree(configs);
    return true;
}

GLXFBConfig FindWindowConfig(const NativeWindow &window, int32_t configId) {
    WindowScreen screen;
    if (!ReadWindowScreen(window, &screen)) return nullptr;
    auto *display = static_cast<Display *>(window.display);
    // Selecting by GLX_FBCONFIG_ID makes GLX ignore other criteria and return at most the
    // configuration with that id.
    const int attributes[] = {GLX_FBCONFIG_ID, configId, None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, screen.screen, attributes, &count);
    if (!configs) return nullptr;
    // The handle is copied out before the array is freed.
    GLXFBConfig config = count > 0 ? configs[0] : nullptr;
    XFree(configs);
    return config;
}

}  // namespace gl_glx
