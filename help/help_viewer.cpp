/*
 * Opens manual pages in a separate viewer program for context-help requests, ending any earlier
 * viewer before starting another. InitializeHelpViewer or SetHelpViewerLocations fills the shared
 * state with the help table, the manual folder and the viewer path. DisplayHTMLControlHelp looks a
 * control up and hands DisplayHelpInViewer either "manual::/topic" or, when no row matches, the
 * bare manual folder. DisplayHelpInViewer checks the folder and the viewer, then spawns the viewer
 * with the document as its only argument and records the process for CloseHelpViewer.
 */
#include "help/help_viewer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/debug_report.h"
#include "runtime/user_folders.h"

// Passed to posix_spawn so the viewer inherits the host's environment.
extern char **environ;

#ifndef VEXOLITE_INSTALL_BINDIR
// Where the viewer is looked for when none is executable beside the module; a build can define
// another folder.
#define VEXOLITE_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace {

// Paths to the manual folder and the viewer must be shorter than this; documents and command lines
// must be shorter than kMaxDocument.
constexpr size_t kMaxPath = 1000;
constexpr size_t kMaxDocument = 2000;
constexpr const char *kManualFolderName = "Manual";
constexpr const char *kViewerName = "vexolite-help";
constexpr const char *kHelpTitle = "Help Not Available";

struct HelpViewerState {
    const ContextHelpRow *rows = nullptr;
    size_t rowCount = 0;
    std::string helpFile;
    std::string viewer;
    // 0 means no viewer is recorded.
    pid_t process = 0;
    // Recorded even when the viewer then fails to start.
    std::string lastDocument;
    std::string installedManual;  // where an installation keeps the manual, for the message
};

// Shared by every function below.
HelpViewerState gHelp;

// The folder this module was loaded from; the viewer is installed beside it.
std::string ModuleFolder() {
    // dladdr on a function of this module names the file it was loaded from. If that fails the
    // folder is empty, and the paths built from it become "/Manual" and "/vexolite-help".
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&InitializeHelpViewer), &info) || !info.dli_fname) return {};
    // A program started by a relative path has a relative name here; the folder must not change
    // meaning when the process changes its working folder.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::string() : path.parent_path().string();
}

bool IsExecutable(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string &path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The user asked for help and gets none: say why, once per request (logged as well).
void ReportNoHelp(const char *what, const std::string &where) {
    REPORT_USER(MB_ICONWARNING_FLAG, kHelpTitle, "The %s of Vexolite Pro 3 was not found at '%s'. Help is not available.",
                what, where.c_str());
}

}  // namespace

// Returns false when the manual or viewer path could not be set, but keeps whatever it did set.
bool InitializeHelpViewer() {
    gHelp.rows = ContextHelpRows();
    gHelp.rowCount = ContextHelpRowCount();
    bool ok = true;
    const std::string &common = ProductCommonDataFolder();
    // A module run from its build folder has the build's manual beside it; an installed one
    // uses the installation's.
    const std::string beside = ModuleFolder() + "/" + kManualFolderName;
    // The manual beside the module takes precedence over the installed one. The installed path is
    // recorded for messages either way, and its length matters only when nothing usable is beside.
    if (!common.empty()) {
        const std::string path = common + "/" + kManualFolderName;
        gHelp.installedManual = path;
        if (IsFolder(beside) && beside.size() < kMaxPath) {
            gHelp.helpFile = beside;
        } else if (path.size() >= kMaxPath) {
            REPORT_DEBUG(kTitleUnexpected,
                         "InitializeHelpViewer() Could not build a path to the product %s help file. Error '%s' was reported.",
                         "Vexolite Pro 3", strerror(ENAMETOOLONG));
            ok = false;
        } else {
            gHelp.helpFile = path;
        }
    } else if (IsFolder(beside) && beside.size() < kMaxPath) {
        gHelp.helpFile = beside;
    } else {
        REPORT_DEBUG(kTitleUnexpected, "InitializeHelpViewer() Could not get the help file directory.");
        ok = false;
    }
    // The viewer beside the module is used only if it is executable; the install folder's is taken
    // unchecked, and DisplayHelpInViewer tests it at each request.
    const std::string viewer = ModuleFolder() + "/" + kViewerName;
    gHelp.viewer = IsExecutable(viewer) ? viewer : std::string(VEXOLITE_INSTALL_BINDIR) + "/" + kViewerName;
    if (gHelp.viewer.size() >= kMaxPath) {
        REPORT_DEBUG(kTitleUnexpected,
                     "InitializeHelpViewer() Could not build a path to the help viewer executable. Error '%s' was reported.",
                     strerror(ENAMETOOLONG));
        gHelp.viewer.clear();
        ok = false;
    }
    return ok;
}

// An unknown control opens the manual folder itself rather than a topic page.
void DisplayHTMLControlHelp(uint32_t controlId, int32_t controlSet) {
    const ContextHelpRow *row = FindContextHelpRow(gHelp.rows, gHelp.rowCount, controlId, controlSet);
    if (!row) {
        DisplayHelpInViewer(gHelp.helpFile);
        return;
    }
    if (row->displayMode != HELPMODE_TOPIC) {
        REPORT_DEBUG(kTitleUnexpected, "DisplayHTMLControlHelp() Invalid display mode %d specified for control %u",
                     row->displayMode, controlId);
        return;
    }
    DisplayHelpUsingURL(*row);
}

void DisplayHelpUsingURL(const ContextHelpRow &row) {
    if (!row.topic || !*row.topic) return;
    // A manual folder M and topic AboutBox.htm give "M::/AboutBox.htm".
    std::string document = gHelp.helpFile + "::/" + row.topic;
    if (document.size() >= kMaxDocument) {
        REPORT_DEBUG(kTitleUnexpected,
                     "DisplayHelpUsingURL() Could not build a document specification for URL '%s'. Error '%s' was reported.",
                     row.topic, strerror(ENAMETOOLONG));
        return;
    }
    DisplayHelpInViewer(document);
}

void CloseHelpViewer() {
    const pid_t pid = gHelp.process;
    // Cleared before anything else, so a second call finds nothing to close.
    gHelp.process = 0;
    if (pid <= 0) return;
    // A viewer the user already closed is only reaped; one that is gone (reaped by the host)
    // is not signalled, so that no other process is hit.
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    // waitpid returns the pid when the viewer has exited (reaping it) or -1 when it is not this
    // process's child; only 0, still running, goes on to signals.
    if (done != 0) return;
    kill(pid, SIGTERM);
    // Up to 200 polls 10 ms apart, about two seconds, for SIGTERM to work before SIGKILL and a
    // blocking wait.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void DisplayHelpInViewer(const std::string &document) {
    // The earlier viewer is closed before the new request is checked, so even a failed request
    // leaves no viewer running.
    CloseHelpViewer();
    gHelp.lastDocument = document;
    const std::string commandLine = gHelp.viewer + " " + document;
    // The command line serves only for this length check and messages; the viewer gets its
    // arguments separately, with no shell.
    if (commandLine.size() >= kMaxDocument) {
        REPORT_DEBUG(kTitleUnexpected,
                     "DisplayHelpInViewer() Could not build a command line for the HTML Help Viewer. Error '%s' was reported.",
                     strerror(ENAMETOOLONG));
        return;
    }
    // The manual part of the document is everything before "::/".
    const std::string manual = document.substr(0, document.find("::/"));
    // Without "::/" in the document, find gives npos and the whole document is the manual. An
    // empty helpFile gives an empty manual, and the message then names the installed location.
    if (!IsFolder(manual)) {
        REPORT_DEBUG(kTitleUnexpected, "DisplayHelpInViewer() The help file '%s' was not found.", manual.c_str());
        ReportNoHelp("manual", manual.empty() ? gHelp.installedManual : manual);
        return;
    }
    if (!IsExecutable(gHelp.viewer)) {
        REPORT_DEBUG(kTitleUnexpected, "DisplayHelpInViewer() failed to spawn HTML Help Viewer command line '%s'. %s",
                     commandLine.c_str(), strerror(ENOENT));
        ReportNoHelp("help viewer", gHelp.viewer);
        return;
    }
    // Copies, because posix_spawn takes argv as non-const char pointers.
    std::string program = gHelp.viewer;
    std::string argument = document;
    char *argv[] = {program.data(), argument.data(), nullptr};
    // The viewer gets none of the host's files (logs, locks, images) beyond the standard three.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno, so result is what strerror
    // reports.
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        REPORT_DEBUG(kTitleUnexpected, "DisplayHelpInViewer() failed to spawn HTML Help Viewer command line '%s'. %s",
                     commandLine.c_str(), strerror(result));
        ReportNoHelp("help viewer", gHelp.viewer);
        return;
    }
    gHelp.process = pid;
}

const std::string &HelpFilePath() { return gHelp.helpFile; }

// Sets both locations unchecked, and loads the help table if InitializeHelpViewer has not run, so
// lookups work either way.
void SetHelpViewerLocations(const std::string &manual, const std::string &viewer) {
    if (!gHelp.rows) {
        gHelp.rows = ContextHelpRows();
        gHelp.rowCount = ContextHelpRowCount();
    }
    gHelp.helpFile = manual;
    gHelp.viewer = viewer;
}

pid_t HelpViewerProcess() { return gHelp.process; }
const std::string &LastHelpDocument() { return gHelp.lastDocument; }
