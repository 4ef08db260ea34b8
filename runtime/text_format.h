// Small text helpers shared by the log writers.
#pragma once

#include <cstdarg>
#include <string>

// printf-style formatting into a string of any length.
std::string FormatTextV(const char *format, va_list args);
// The local time of day as the log prints it ("%H:%M:%S").
std::string LocalTimeOfDay();
