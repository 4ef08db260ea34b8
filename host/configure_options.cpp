// ConfigureOptions: the options dialog outside any host (`vexolite options`). One dialog at a
// time across processes: the first holds an exclusive lock on a file in the settings folder;
// a later call finds the open window by its title and brings it to the front instead.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "host/runtime_lifecycle.h"
#include "runtime/debug_report.h"
#include "runtime/user_folders.h"
#include "ui/options_alone.h"
#include "ui/options_dialog.h"
#include "ui/window_finder.h"

namespace {

constexpr const char *kLockFileName = "OptionsDialog.lock";

// The first dialog may hold the lock a moment before its window is shown.
bool BringOpenOptionsDialogToFront() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (BringWindowToFront(kOptionsDialogTitle)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ConfigureOptions(intptr_t window, intptr_t, const char *, int) {
    InitializeRuntime(window, false);
    const std::string lockPath = SettingsFolder() + "/" + kLockFileName;
    const int lock = SettingsFolder().empty() ? -1 : open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "ConfigureOptions() - Failed to create Options Dialog Mutex.");
        ShutdownRuntime();
        return;
    }
    REPORT_TRACE("Opening Options dialog from start menu.\n\n");
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            if (!BringOpenOptionsDialogToFront())
                REPORT_SYSTEM(ESRCH, kTitleUnexpected, "ConfigureOptions() - Could not find existing window.");
        } else {
            REPORT_SYSTEM(error, kTitleUnexpected, "ConfigureOptions() - Failed to create Options Dialog Mutex.");
        }
    } else if (InitUI()) {
        RunOptionsDialogAlone();
        UninitializeUI();
    }
    close(lock);  // also releases the lock
    ShutdownRuntime();
}
