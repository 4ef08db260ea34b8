#include "runtime/log_rotation.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "runtime/debug_report.h"
#include "runtime/user_folders.h"

namespace {

constexpr size_t kMaxFolderPath = 1000;
// Files numbered 0 through 8 are renamed to 1 through 9; a file already at 9 or higher is deleted
// before any rename starts.
constexpr unsigned kOldestKeptNumber = 8;  // kept files move up to _09

std::string LogFileName(const std::string &folder, unsigned number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%02u.%s", kDebugLogName, number, kDebugLogExtension);
    return folder + "/" + name;
}

// The two digits after the last underscore, up to the period; -1 when they are not digits.
int LogNumberOf(const std::string &fileName) {
    const size_t underscore = fileName.rfind('_');
    const size_t period = fileName.find('.', underscore);
    // The period must sit exactly three characters after the underscore, so "_03.log" passes while
    // "_3.log" and "_003.log" give -1.
    if (underscore == std::string::npos || period != underscore + 3) return -1;
    const char tens = fileName[underscore + 1], units = fileName[underscore + 2];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return -1;
    return (tens - '0') * 10 + (units - '0');
}

// The names of the folder's log files, in name order.
std::vector<std::string> ListLogFiles(const std::string &folder) {
    std::vector<std::string> names;
    const std::string pattern = std::string(kDebugLogName) + "_??." + kDebugLogExtension;
    DIR *directory = opendir(folder.c_str());
    if (!directory) return names;
    while (const dirent *entry = readdir(directory))
        if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) names.push_back(entry->d_name);
    closedir(directory);
    // The files share one prefix and use two digits, so name order is also number order; kept is
    // filled in increasing order, which the reverse loop depends on.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool GetDebugLogFolder(std::string *logFileName) {
    logFileName->clear();
    const std::string &folder = LogsFolder();
    if (folder.empty()) {
        REPORT_DEBUG(kTitleUnexpected, "GetDebugLogFolder() failed.");
        return false;
    }
    if (folder.size() >= kMaxFolderPath) {
        DebugReport report = MakeReport(DEBUGKIND_RUNTIME_ERROR, ERANGE);
        ReportMessage(report, 0, kTitleUnexpected, "_tcscpy_s() failed with Debug Log directory = '%s'",
                      folder.c_str());
        return false;
    }

    std::vector<unsigned> kept;
    for (const std::string &name : ListLogFiles(folder)) {
        const int number = LogNumberOf(name);
        if (number >= 0 && unsigned(number) <= kOldestKeptNumber) {
            kept.push_back(unsigned(number));
            continue;
        }
        const std::string path = folder + "/" + name;
        if (std::remove(path.c_str()) != 0) {
            REPORT_DEBUG(kTitleUnexpected, "_tremove() failed with error = '%d'. File to be deleted was '%s'",
                         errno, path.c_str());
            return false;
        }
    }
    // Highest first, so that no rename meets a file still in place.
    for (auto number = kept.rbegin(); number != kept.rend(); ++number) {
        const std::string from = LogFileName(folder, *number);
        const std::string to = LogFileName(folder, *number + 1);
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            REPORT_DEBUG(kTitleUnexpected,
                         "_trename() failed with error = '%d'. Original Name was '%s', New Name is '%s'",
                         errno, from.c_str(), to.c_str());
            return false;
        }
    }
    *logFileName = LogFileName(folder, 0);
    return true;
}
