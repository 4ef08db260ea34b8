/*
 * Keeps the current message sink and its context under one mutex, and falls back to StderrSink
 * when none is installed. ShowUserMessage copies both under the lock and calls the sink outside
 * it, so a sink may itself call SetMessageSink without deadlocking.
 */
#include "runtime/message_sink.h"

#include <cstdio>
#include <mutex>

namespace {

void StderrSink(void *, const char *title, const char *text, uint32_t) {
    if (title && *title)
        std::fprintf(stderr, "%s: %s\n", title, text);
    else
        std::fprintf(stderr, "%s\n", text);
}

// Where user messages go and what it is called with.
struct MessageSink {
    std::mutex mutex;
    MessageSinkProc proc = StderrSink;
    void *context = nullptr;
};

MessageSink gSink;

}  // namespace

MessageSinkProc SetMessageSink(MessageSinkProc sink, void *context, void **previousContext) {
    std::lock_guard lock(gSink.mutex);
    MessageSinkProc previous = gSink.proc;
    if (previousContext) *previousContext = gSink.context;
    // Passing null resets the sink to StderrSink and drops the context, which StderrSink does not
    // use.
    gSink.proc = sink ? sink : StderrSink;
    gSink.context = sink ? context : nullptr;
    return previous;
}

void ShowUserMessage(const char *title, const char *text, uint32_t boxFlags) {
    MessageSinkProc sink;
    void *context;
    {
        std::lock_guard lock(gSink.mutex);
        sink = gSink.proc;
        context = gSink.context;
    }
    sink(context, title, text, boxFlags);
}
