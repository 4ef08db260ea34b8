// OpenGL error texts, the OpenGL error report of the debug log, and the names the log prints
// for GL data types and internal texture formats.
#pragma once

#include <cstdint>
#include <string>

// "Success", "An invalid enumeration was specified", ... or "Unrecognized OpenGL Error %X".
std::string OpenGLErrorText(uint32_t error);

// Writes "%s : Line %u: OpenGL Error: '%s' : '%s' - '%s'" (time, line, error text, title,
// message) to the debug log.
void ReportOpenGLError(uint32_t line, uint32_t error, const char *title, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Reads glGetError after a drawing step; when an error is pending, reports it (and drops any
// further queued errors so the next step starts clean). Returns true when an error was found.
bool ReportPendingOpenGLError(uint32_t line, const char *title, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#define REPORT_GL_ERROR(title, ...) ReportPendingOpenGLError(__LINE__, (title), __VA_ARGS__)

// Clears every queued OpenGL error without reporting it.
void DiscardOpenGLErrors();

// "GL_BYTE" .. "GL_HALF_FLOAT", else "Unrecognized: 0x%X".
std::string GLDataTypeName(uint32_t type);
// The GL name of an internal texture format, else "Unrecognized".
const char *GLInternalFormatName(uint32_t format);
