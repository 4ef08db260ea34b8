/*
 * Turns OpenGL error codes and GL data-type enums into log text, and writes OpenGL error reports
 * to the debug log with the local time of day and the caller's source line. Both report functions
 * format their printf-style message first and pass it to one shared writer.
 * ReportPendingOpenGLError reads glGetError itself and drains the rest of the queue before it
 * reports.
 */
#include "gl/gl_errors.h"

#include <GL/glew.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "runtime/debug_log.h"
#include "runtime/text_format.h"

namespace {

void WriteOpenGLErrorLine(uint32_t line, uint32_t error, const char *title,
                          const std::string &message) {
    // A null title prints as an empty pair of quotes, so callers may pass none.
    WriteLogLine(2, "%s : Line %u: OpenGL Error: '%s' : '%s' - '%s'\n", LocalTimeOfDay().c_str(), line,
                 OpenGLErrorText(error).c_str(), title ? title : "", message.c_str());
}

}  // namespace

std::string OpenGLErrorText(uint32_t error) {
    switch (error) {
        case GL_NO_ERROR: return "Success";
        case GL_INVALID_ENUM: return "An invalid enumeration was specified";
        case GL_INVALID_VALUE: return "An invalid value was specified";
        case GL_INVALID_OPERATION: return "An invalid operation was attempted";
        case GL_STACK_OVERFLOW: return "A stack overflow has occurred";
        case GL_STACK_UNDERFLOW: return "A stack underflow has occurred";
        case GL_OUT_OF_MEMORY: return "OpenGL memory is exhausted";
        default: break;
    }
    // Unknown codes print in hex, for example 0x9999 gives 'Unrecognized OpenGL Error 9999'; 48
    // bytes hold the prefix and any 32-bit value.
    char text[48];
    std::snprintf(text, sizeof text, "Unrecognized OpenGL Error %X", error);
    return text;
}

void ReportOpenGLError(uint32_t line, uint32_t error, const char *title, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatTextV(format, args);
    va_end(args);
    WriteOpenGLErrorLine(line, error, title, message);
}

void DiscardOpenGLErrors() {
    // A lost context can keep answering with an error; the bound keeps this loop finite.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

bool ReportPendingOpenGLError(uint32_t line, const char *title, const char *format, ...) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return false;
    DiscardOpenGLErrors();
    va_list args;
    va_start(args, format);
    std::string message = FormatTextV(format, args);
    va_end(args);
    WriteOpenGLErrorLine(line, error, title, message);
    return true;
}

std::string GLDataTypeName(uint32_t type) {
    static const char *const kNames[] = {
        "GL_BYTE",  "GL_UNSIGNED_BYTE", "GL_SHORT",   "GL_UNSIGNED_SHORT",
        "GL_INT",   "GL_UNSIGNED_INT",  "GL_FLOAT",   "GL_2_BYTES",
        "GL_3_BYTES", "GL_4_BYTES",     "GL_DOUBLE",  "GL_HALF_FLOAT",
    };
    // The twelve names follow the enum values one step apart from GL_BYTE, so GL_BYTE + 3 indexes
    // GL_UNSIGNED_SHORT; anything outside that run falls to the hex text.
    if (type >= GL_BYTE && type <= GL_BYTE + 11) return kNames[type - GL_BYTE];
    char text[32];
    std::snprintf(text, sizeof text, "Unrecognized: 0x%X", type);
    return text;
}
