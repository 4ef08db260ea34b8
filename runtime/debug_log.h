// The debug log: formatted lines go to the log observer and, once a log is open, to the file.
#pragma once

#include <cstdint>

void WriteLogLine(uint32_t severity, const char *format, ...) __attribute__((format(printf, 2, 3)));
