// The debug log: every formatted line goes to the log observer and into the log queue, from
// which it reaches the file "VexolitePro3_00.log" in the Logs folder (UTF-16LE with a byte-order
// mark, a header and a closing line). In threaded mode a logging thread writes the file, so
// reporting threads only append to the queue.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/log_entry.h"
#include "runtime/log_queue.h"

inline constexpr const char *kProductName = "Vexolite Pro 3";
// The module's four-part file version, "3.0.0.0".
std::string ProductFileVersionText();

// Formats a line (a line feed is added when missing) and queues it with the severity.
void WriteLogLine(uint32_t severity, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Queues an entry (allocated with new; owned by the log from here on) by the logging mode.
void LogEntryEvent(LogEntry *entry);

// Creates the queue with its byte-order mark and header line; true when the queue is open.
bool OpenLogQueue(const char *productName, bool installationLog = false);
// Opens the log file in a mode (LOGMODE_IMMEDIATE, LOGMODE_THREADED or LOGMODE_NO_FILE); true
// when a file is open.
bool OpenDebugLog(uint32_t mode);
// Writes the closing line and everything queued before it, stops the logging thread, closes the
// file and the queue.
void CloseDebugLog();

uint32_t CurrentLogMode();
bool LogQueueIsOpen();
