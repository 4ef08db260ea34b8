/*
 * Formats printf-style text into a string sized by a measuring pass, and reads the local time of
 * day.
 */
#include "runtime/text_format.h"

#include <cstdio>
#include <ctime>

std::string FormatTextV(const char *format, va_list args) {
    va_list measure;
    // Measuring consumes a va_list, so it uses a copy and args stays usable for the real write.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string LocalTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}
