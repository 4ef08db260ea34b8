#include "gl/egl_offscreen.h"

#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

namespace gl_egl {
namespace {

EGLDisplay gDisplay = EGL_NO_DISPLAY;
bool gSurfacelessContexts = false;
std::once_flag gDisplayOnce;

bool HasExtension(EGLDisplay display, const char *name) {
    const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensions) return false;
    const size_t length = std::strlen(name);
    for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name))
        if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

EGLDisplay SurfacelessDisplay() {
    const char *clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return EGL_NO_DISPLAY;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

void OpenDisplay() {
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr))
            display = EGL_NO_DISPLAY;
    }
    gDisplay = display;
    if (display != EGL_NO_DISPLAY)
        gSurfacelessContexts = HasExtension(display, "EGL_KHR_surfaceless_context");
}

EGLint Attribute(EGLConfig config, EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(gDisplay, config, name, &value);
    return value;
}

}  // namespace

EGLDisplay OffscreenDisplay() {
    std::call_once(gDisplayOnce, OpenDisplay);
    return gDisplay;
}

void AppendOffscreenFormats(std::vector<PixelFormatDescriptor> *formats) {
    EGLDisplay display = OffscreenDisplay();
    EGLint count = 0;
    if (display == EGL_NO_DISPLAY || !eglGetConfigs(display, nullptr, 0, &count) || count <= 0)
        return;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglGetConfigs(display, configs.data(), count, &count);
    for (EGLint i = 0; i < count; ++i) {
        EGLConfig config = configs[size_t(i)];
        // Frames are read back as 8-bit BGRA, so only 8-bit colour channels are offered.
        if (Attribute(config, EGL_RED_SIZE) != 8 || Attribute(config, EGL_GREEN_SIZE) != 8 ||
            Attribute(config, EGL_BLUE_SIZE) != 8)
            continue;
        PixelFormatDescriptor format;
        format.flags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_GENERIC_FORMAT;
        if (Attribute(config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) format.flags |= PFD_SUPPORT_OPENGL;
        format.pixelType = Attribute(config, EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER
                               ? PFD_TYPE_RGBA
                               : PFD_TYPE_COLORINDEX;
        format.colorBits = uint8_t(Attribute(config, EGL_BUFFER_SIZE));
        format.alphaBits = uint8_t(Attribute(config, EGL_ALPHA_SIZE));
        format.source = PIXELFORMAT_SOURCE_EGL;
        format.configId = Attribute(config, EGL_CONFIG_ID);
        formats->push_back(format);
    }
}

EGLConfig FindOffscreenConfig(int32_t configId) {
    EGLDisplay display = OffscreenDisplay();
    if (display == EGL_NO_DISPLAY) return nullptr;
    const EGLint attributes[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count != 1) return nullptr;
    return config;
}

bool CreateOffscreenSurface(EGLConfig config, EGLSurface *surface) {
    *surface = EGL_NO_SURFACE;
    if (gSurfacelessContexts) return true;
    if (!(Attribute(config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT)) return false;
    const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    *surface = eglCreatePbufferSurface(gDisplay, config, attributes);
    return *surface != EGL_NO_SURFACE;
}

EGLContext CreateOffscreenContext(EGLConfig config) {
    if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
    return eglCreateContext(gDisplay, config, EGL_NO_CONTEXT, nullptr);
}

bool MakeOffscreenCurrent(EGLSurface surface, EGLContext context) {
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    return eglMakeCurrent(gDisplay, surface, surface, context) == EGL_TRUE;
}

bool IsOffscreenContextCurrent(EGLContext context) {
    return eglQueryAPI() == EGL_OPENGL_API && eglGetCurrentContext() == context;
}

void ReleaseOffscreenCurrent() {
    eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace gl_egl
