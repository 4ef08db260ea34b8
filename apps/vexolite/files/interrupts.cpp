#include "files/interrupts.h"

#include <limits.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vexolite_files {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Everything the handler touches is lock-free and written before it is published.
std::atomic<int> gRequests{0};
std::atomic<bool> gTemporaryLive{false};
std::atomic<bool> gCommitting{false};
std::atomic<int> gDeferredSignal{0};
std::atomic<int> gTemporaryFolder{-1};  // the open folder the temporary is in
char gTemporary[NAME_MAX + 1];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void RemoveTemporaryNow()
{
    if (gTemporaryLive.exchange(false)) unlinkat(gTemporaryFolder.load(), gTemporary, 0);
}

[[noreturn]] void EndWithSignal(int signal)
{
    RemoveTemporaryNow();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Inside the handler the signal is blocked; let the default action end the process as the
    // signal would have.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);  // only if the default action did not end the process
}

void OnSignal(int signal)
{
    if (gRequests.fetch_add(1) == 0) return;  // the first one: stop at the next check
    if (gCommitting.load()) {
        gDeferredSignal.store(signal);
        return;
    }
    EndWithSignal(signal);
}

}  // namespace

void InstallInterruptHandlers()
{
    gRequests.store(0);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals) {
        // A signal the process was started with ignored stays ignored: that is how nohup and a
        // shell's background jobs keep a run going after a logout or a Ctrl+C meant for others.
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

bool InterruptRequested() { return gRequests.load() != 0; }

void RequestInterrupt()
{
    int none = 0;
    gRequests.compare_exchange_strong(none, 1);
}

void SetLiveTemporary(int folderFd, const char *name)
{
    gTemporaryLive.store(false);
    const size_t length = std::strlen(name);
    if (length >= sizeof gTemporary) return;
    std::memcpy(gTemporary, name, length + 1);
    gTemporaryFolder.store(folderFd);
    gTemporaryLive.store(true);
}

void ClearLiveTemporary() { gTemporaryLive.store(false); }

void BeginCommit() { gCommitting.store(true); }

void EndCommit()
{
    gCommitting.store(false);
    if (const int signal = gDeferredSignal.exchange(0)) EndWithSignal(signal);
}

}  // namespace vexolite_files
