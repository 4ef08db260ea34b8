/*
 * Describes the current context's OpenGL implementation in the trace log (version, vendor,
 * renderer, extension list and the highest GLEW version). It keeps version, vendor and renderer in
 * a mutex-guarded record that LastOpenGLImplementation reads from other threads.
 */
#include <GL/glew.h>

#include <mutex>
#include <string>

#include "gl/implementation_facts.h"
#include "gl/opengl_context.h"
#include "runtime/debug_report.h"

namespace {

// Written by the render thread, read by the dialogs.
struct KnownImplementation {
    std::mutex mutex;
    OpenGLImplementationFacts facts;
};
KnownImplementation gLastImplementation;

const char *GLText(GLenum name) {
    const GLubyte *text = glGetString(name);
    // Null strings become empty, so std::string and %s never see null.
    return text ? reinterpret_cast<const char *>(text) : "";
}

// One extension per line, indented as the log lists them.
std::string ExtensionLines() {
    std::string lines;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    // GL_NUM_EXTENSIONS with glGetStringi is used only when the count query raised no error and
    // the entry point is loaded; otherwise the legacy space-separated string is split.
    if (glGetError() == GL_NO_ERROR && count > 0 && glGetStringi) {
        for (GLint i = 0; i < count; ++i) {
            const GLubyte *name = glGetStringi(GL_EXTENSIONS, GLuint(i));
            if (name) lines += "          " + std::string(reinterpret_cast<const char *>(name)) + "\n";
        }
        return lines;
    }
    const std::string all = GLText(GL_EXTENSIONS);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(' ', start);
        if (end == std::string::npos) end = all.size();
        // For 'A  B', the empty range between the two spaces is skipped, giving lines for A and B
        // only.
        if (end > start) lines += "          " + all.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return lines;
}

}  // namespace

void ReportOpenGLImplementation() {
    const std::string version = GLText(GL_VERSION);
    const size_t blank = version.find(' ');
    // For '4.5 Core' the log shows '4.5 (Core)'; with no blank the whole string is the first word
    // and nothing follows.
    const std::string firstWord = version.substr(0, blank);
    const std::string rest =
        blank == std::string::npos ? std::string() : " (" + version.substr(blank + 1) + ")";
    REPORT_TRACE(
        "OpenGL Implementation for Rendering Context 0x%X\n\n\tOpenGL Version %s %s\n\tOpenGL Vendor "
        "'%s'\n\tOpenGL Renderer '%s'\n\n\tAvailable Extensions:\n\n%s",
        uint32_t(reinterpret_cast<uintptr_t>(CurrentRenderingContext())), firstWord.c_str(),
        rest.c_str(), GLText(GL_VENDOR), GLText(GL_RENDERER), ExtensionLines().c_str());
    RememberOpenGLImplementation({version, GLText(GL_VENDOR), GLText(GL_RENDERER)});
    REPORT_TRACE("GLEW_VERSION_X_X support is %.2f\n\n", HighestGlewVersion(CurrentGlewState()));
}

OpenGLImplementationFacts LastOpenGLImplementation() {
    std::lock_guard<std::mutex> lock(gLastImplementation.mutex);
    return gLastImplementation.facts;
}

void RememberOpenGLImplementation(const OpenGLImplementationFacts &facts) {
    std::lock_guard<std::mutex> lock(gLastImplementation.mutex);
    gLastImplementation.facts = facts;
}
