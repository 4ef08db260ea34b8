// The logging thread of threaded mode: it writes the queued entries to the file so that
// reporters only append to the queue and never wait for the disk.
#pragma once

#include <memory>

#include "runtime/log_entry.h"

// Under no lock: starts the thread for the open log file (LogQueueState::fd) and signals it once
// for what is already queued; false when it could not be started.
bool StartLoggingThread();

// Appends the closing entry, closes the queue, lets the thread write everything and waits for
// it to end; then releases the thread and its events.
void StopLoggingThread(std::unique_ptr<LogEntry> closingEntry);
