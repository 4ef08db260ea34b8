// Where user-visible messages go. Without a dialog the module writes them to stderr as one
// line ("Title: text"); the dialog installs a sink that shows a message box, and tests install
// one that records what the user would have seen.
#pragma once

#include <cstdint>

using MessageSinkProc = void (*)(void *context, const char *title, const char *text,
                                 uint32_t boxFlags);

// Installs a sink (null restores the stderr sink) and returns the previous one.
MessageSinkProc SetMessageSink(MessageSinkProc sink, void *context, void **previousContext = nullptr);

// Shows one message through the current sink.
void ShowUserMessage(const char *title, const char *text, uint32_t boxFlags);
