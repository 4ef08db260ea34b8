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

std::mutex sinkMutex;
MessageSinkProc sinkProc = StderrSink;
void *sinkContext = nullptr;

}  // namespace

MessageSinkProc SetMessageSink(MessageSinkProc sink, void *context, void **previousContext) {
    std::lock_guard lock(sinkMutex);
    MessageSinkProc previous = sinkProc;
    if (previousContext) *previousContext = sinkContext;
    sinkProc = sink ? sink : StderrSink;
    sinkContext = sink ? context : nullptr;
    return previous;
}

void ShowUserMessage(const char *title, const char *text, uint32_t boxFlags) {
    MessageSinkProc sink;
    void *context;
    {
        std::lock_guard lock(sinkMutex);
        sink = sinkProc;
        context = sinkContext;
    }
    sink(context, title, text, boxFlags);
}
