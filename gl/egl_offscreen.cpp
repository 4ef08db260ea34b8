#include "gl/egl_offscreen.h"

#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>
#include <string_view>

namespace gl_egl {
namespace {

// The display lives while anything uses it: an enumeration of formats or a bitmap context.
// The last user terminates it, which ends the driver's rendering threads with it; a thread
// left running past its owner's end outlives the module's teardown and breaks tools that stop
// the process's threads at exit (the leak checker among them).
// The one EGL display of the process, counted by its users.
struct SharedDisplay {
    std::mutex mutex;
    EGLDisplay display = EGL_NO_DISPLAY;
    int users = 0;
    bool surfacelessContexts = false;
};
SharedDisplay gShared;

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

// Terminating the display unloads the driver and its shader compiler; loading them again for
// the next display costs about 25 ms on llvmpipe. Once loaded they stay for the process (their
// threads still end with each display). This also keeps what the driver allocates once per
// process visible to the leak checker, which cannot trace references held by an unloaded library.
void KeepDriverLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *) {
                const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
                if (name.find("_dri.so") != name.npos || name.find("libgallium") != name.npos ||
                    name.find("libLLVM") != name.npos)
                    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
    });
}

void OpenDisplayLocked() {
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr))
            display = EGL_NO_DISPLAY;
    }
    gShared.display = display;
    if (display == EGL_NO_DISPLAY) return;
    gShared.surfacelessContexts = HasExtension(display, "EGL_KHR_surfaceless_context");
    KeepDriverLoaded();
}

EGLint Attribute(EGLConfig config, EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(gShared.display, config, name, &value);
    return value;
}

// Holds the display for one enumeration.
class DisplayUse {
public:
    DisplayUse() : display_(AcquireOffscreenDisplay()) {}
    ~DisplayUse() {
        if (display_ != EGL_NO_DISPLAY) ReleaseOffscreenDisplay();
    }
    DisplayUse(const DisplayUse &) = delete;
    DisplayUse &operator=(const DisplayUse &) = delete;
    EGLDisplay display() const { return display_; }

private:
    EGLDisplay display_;
};

}  // namespace

EGLDisplay AcquireOffscreenDisplay() {
    std::lock_guard lock(gShared.mutex);
    if (gShared.users == 0) OpenDisplayLocked();
    if (gShared.display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    ++gShared.users;
    return gShared.display;
}

void ReleaseOffscreenDisplay() {
    std::lock_guard lock(gShared.mutex);
    if (gShared.users == 0 || --gShared.users > 0) return;
    eglTerminate(gShared.display);
    eglReleaseThread();
    gShared.display = EGL_NO_DISPLAY;
    gShared.surfacelessContexts = false;
}

void AppendOffscreenFormats(std::vector<PixelFormatDescriptor> *formats) {
    const DisplayUse use;
    EGLDisplay display = use.display();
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
    EGLDisplay display = gShared.display;
    if (display == EGL_NO_DISPLAY) return nullptr;
    const EGLint attributes[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count != 1) return nullptr;
    return config;
}

bool CreateOffscreenSurface(EGLConfig config, EGLSurface *surface) {
    *surface = EGL_NO_SURFACE;
    if (gShared.surfacelessContexts) return true;
    if (!(Attribute(config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT)) return false;
    const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    *surface = eglCreatePbufferSurface(gShared.display, config, attributes);
    return *surface != EGL_NO_SURFACE;
}

EGLContext CreateOffscreenContext(EGLConfig config) {
    if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
    return eglCreateContext(gShared.display, config, EGL_NO_CONTEXT, nullptr);
}

bool MakeOffscreenCurrent(EGLSurface surface, EGLContext context) {
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    return eglMakeCurrent(gShared.display, surface, surface, context) == EGL_TRUE;
}

bool IsOffscreenContextCurrent(EGLContext context) {
    return eglQueryAPI() == EGL_OPENGL_API && eglGetCurrentContext() == context;
}

void ReleaseOffscreenCurrent() {
    eglMakeCurrent(gShared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Frees the calling thread's EGL state, so a render thread leaves nothing behind.
    eglReleaseThread();
}

}  // namespace gl_egl
