#include "runtime/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "runtime/log_observer.h"

void WriteLogLine(uint32_t /*severity*/, const char *format, ...) {
    char stackBuffer[2048];
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, measure);
    va_end(measure);
    std::string line;
    if (length >= int(sizeof stackBuffer)) {
        line.resize(size_t(length));
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    } else if (length > 0) {
        line.assign(stackBuffer, size_t(length));
    }
    va_end(args);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    NotifyLogObserver(line);
}
