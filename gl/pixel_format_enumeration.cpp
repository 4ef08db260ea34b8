/*
 * Lists a window's formats in order: its display's GLX formats first (only when it has a display),
 * then the EGL offscreen formats, which are appended in every case.
 */
#include <GL/glew.h>

#include "gl/egl_offscreen.h"
#include "gl/glx_window.h"
#include "gl/pixel_format.h"
#include "runtime/debug_report.h"

bool EnumeratePixelFormats(const NativeWindow &window, std::vector<PixelFormatDescriptor> *formats) {
    formats->clear();
    // A GLX failure is only reported; the EGL formats are still appended, so the list can hold
    // bitmap formats alone.
    if (window.display && !gl_glx::AppendWindowFormats(window, formats)) {
        REPORT_DEBUG(kTitleUnexpected, "Failed while enumerating Device Context 0x%X.",
                     uint32_t(window.window));
    }
    gl_egl::AppendOffscreenFormats(formats);
    if (formats->empty()) {
        REPORT_DEBUG(kTitleUnexpected, "Can't obtain the number of pixel formats available.");
        return false;
    }
    return true;
}
