// Every failure site describes itself with a DebugReport and hands it to ReportMessage or
// TraceMessage, which format one log line and, for kind User, show the text to the user.
#pragma once

#include <cstdint>

enum DebugKind : int32_t {
    DEBUGKIND_DEBUG = 0,
    DEBUGKIND_USER = 1,
    DEBUGKIND_SYSTEM_ERROR = 2,
    DEBUGKIND_EVENT_MONITOR = 4,
    DEBUGKIND_RUNTIME_ERROR = 5,
    DEBUGKIND_TRACE = 6,
};

// Message box icon flags carried in a report.
inline constexpr uint32_t MB_ICONERROR_FLAG = 16;
inline constexpr uint32_t MB_ICONWARNING_FLAG = 48;

// Titles shared by many reporting sites.
inline constexpr const char *kTitleExiting = "Error - Exiting Plug-in";
inline constexpr const char *kTitleUnexpected = "Debug:  Unexpected Error";
inline constexpr const char *kTitleWarning = "Warning";

struct DebugReport {
    uint32_t line = 0;
    int32_t kind = DEBUGKIND_DEBUG;
    int32_t errorCode = 0;  // system error (kind System Error) or errno (kind Run-Time Error)
    uint32_t boxFlags = 0;
    const char *title = nullptr;
};

// A report for the calling source line (the builtin, evaluated at the call, works with every
// compiler we build with, including those whose library lacks std::source_location).
inline DebugReport MakeReport(DebugKind kind, int32_t errorCode = 0, uint32_t line = __builtin_LINE()) {
    DebugReport report;
    report.line = line;
    report.kind = kind;
    report.errorCode = errorCode;
    return report;
}

void ReportMessage(DebugReport &report, uint32_t boxFlags, const char *title, const char *format,
                   ...) __attribute__((format(printf, 4, 5)));
void TraceMessage(DebugReport &report, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Shorthands for the common cases.
#define REPORT_DEBUG(title, ...)                                          \
    do {                                                                  \
        DebugReport report_ = MakeReport(DEBUGKIND_DEBUG);                \
        ReportMessage(report_, 0, (title), __VA_ARGS__);                  \
    } while (0)
#define REPORT_USER(flags, title, ...)                                    \
    do {                                                                  \
        DebugReport report_ = MakeReport(DEBUGKIND_USER);                 \
        ReportMessage(report_, (flags), (title), __VA_ARGS__);            \
    } while (0)
#define REPORT_TRACE(...)                                                 \
    do {                                                                  \
        DebugReport report_ = MakeReport(DEBUGKIND_TRACE);                \
        TraceMessage(report_, __VA_ARGS__);                               \
    } while (0)
#define REPORT_SYSTEM(errorCode, title, ...)                              \
    do {                                                                  \
        DebugReport report_ = MakeReport(DEBUGKIND_SYSTEM_ERROR, (errorCode)); \
        ReportMessage(report_, 0, (title), __VA_ARGS__);                  \
    } while (0)
