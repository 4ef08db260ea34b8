/*
 * Turns a DebugReport and a printf-style message into one timestamped log line tagged with the
 * calling thread and source line. ReportMessage stores the box flags and title in the caller's
 * report, while TraceMessage leaves them as they are. Both then format the text and hand it to
 * Dispatch, which picks the line's wording by the report's kind and, for the User kind, also shows
 * the text.
 */
#include "runtime/debug_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/thread_identity.h"
#include "runtime/debug_log.h"
#include "runtime/message_sink.h"
#include "runtime/text_format.h"

namespace {

// The system's text for an error number, cut at its first line break.
std::string FirstLine(std::string text) {
    // Text without a line break stays whole.
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

// The library's text for an error number; empty when it has none (it then says "Unknown error").
std::string ErrorNumberText(int32_t code) {
    if (code == 0) return {};
    char buffer[256];
    buffer[0] = '\0';
    // This is the GNU form of strerror_r, which returns a pointer that may point into buffer or
    // elsewhere.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    std::string line = FirstLine(text ? text : "");
    // A text starting with "Unknown error" counts as no text.
    return line.rfind("Unknown error", 0) == 0 ? std::string() : line;
}

std::string SystemErrorText(int32_t code) { return ErrorNumberText(code); }

std::string RunTimeErrorText(int32_t code) {
    std::string text = ErrorNumberText(code);
    if (text.empty()) {
        char fallback[64];
        // Example: an errno of 9999 with no text gives "Unidentified C Run-Time Library Error
        // 9999".
        std::snprintf(fallback, sizeof fallback, "Unidentified C Run-Time Library Error %d", code);
        return fallback;
    }
    return text;
}

const char *OrEmpty(const char *text) { return text ? text : ""; }

void Dispatch(const DebugReport &report, const std::string &text) {
    // The time and the thread are taken once per line.
    const std::string time = LocalTimeOfDay();
    const unsigned thread = CurrentThreadId();
    // A null title prints as empty in the log, but ShowUserMessage still gets the raw pointer.
    const char *title = OrEmpty(report.title);
    switch (report.kind) {
        case DEBUGKIND_DEBUG:
            WriteLogLine(2, "%s Thread 0x%04X: Line %u: Debug Message: '%s' - '%s'", time.c_str(),
                         thread, report.line, title, text.c_str());
            break;
        case DEBUGKIND_USER:
            WriteLogLine(2, "%s Thread 0x%04X: Line %u: User Message: '%s' - '%s'", time.c_str(),
                         thread, report.line, title, text.c_str());
            ShowUserMessage(report.title, text.c_str(), report.boxFlags);
            break;
        case DEBUGKIND_SYSTEM_ERROR:
            // An error code without text leaves the quoted system error field empty.
            WriteLogLine(2, "%s Thread 0x%04X: Line %u: System Error: '%s' : '%s' - '%s'",
                         time.c_str(), thread, report.line, SystemErrorText(report.errorCode).c_str(),
                         title, text.c_str());
            break;
        case DEBUGKIND_EVENT_MONITOR:
            // Event Monitor lines have severity 0 and carry no title.
            WriteLogLine(0, "%s Thread 0x%04X: Line %u: Event Monitor: %s", time.c_str(), thread,
                         report.line, text.c_str());
            break;
        case DEBUGKIND_RUNTIME_ERROR:
            WriteLogLine(2,
                         "%s Thread 0x%04X: Line %u: C Run-Time Library Error: '%s' : '%s' - '%s'",
                         time.c_str(), thread, report.line,
                         RunTimeErrorText(report.errorCode).c_str(), title, text.c_str());
            break;
        case DEBUGKIND_TRACE:
            WriteLogLine(2, "%s Thread 0x%04X: Line %u: Trace Message: %s", time.c_str(), thread,
                         report.line, text.c_str());
            break;
        default:
            break;  // kind 3 and kinds above 6 write nothing
    }
}

}  // namespace

void ReportMessage(DebugReport &report, uint32_t boxFlags, const char *title, const char *format,
                   ...) {
    // The title and flags are written into the caller's report, so a reused report keeps them.
    report.boxFlags = boxFlags;
    report.title = title;
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    Dispatch(report, text);
}

void TraceMessage(DebugReport &report, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    Dispatch(report, text);
}
