#include "runtime/user_folders.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "runtime/debug_report.h"

#ifndef VEXOLITE_COMMON_DATA_DIR
#define VEXOLITE_COMMON_DATA_DIR "/usr/local/share"
#endif
// Where an installation keeps the module (relative to its prefix) and the data folder relative
// to that module folder.
#ifndef VEXOLITE_INSTALL_MODULEDIR
#define VEXOLITE_INSTALL_MODULEDIR "lib/vexolite"
#endif
#ifndef VEXOLITE_MODULE_TO_DATADIR
#define VEXOLITE_MODULE_TO_DATADIR "../../share"
#endif

// The folders are computed again at every MakeUserDataFolder from the environment, so a changed
// XDG_DATA_HOME takes effect at the next runtime start. They are written only there (on the
// user-interface thread, before anything reads them) and keep their last good value when a step
// fails.

namespace {

// Each path fits a buffer of this many characters, terminator included.
constexpr size_t kMaxFolderPath = 1000;

constexpr const char *kSettingsSubdirectory = "Norvane/VexolitePro3/Settings";
constexpr const char *kParametersSubdirectory = "Norvane/VexolitePro3/Parameters/";
constexpr const char *kLogsSubdirectory = "Norvane/VexolitePro3/Logs";
constexpr const char *kCompanyFolderName = "NorvaneSoftware";
constexpr const char *kProductFolderName = "Vexolite Pro 3";

// The module's folders: one record, found again at every runtime start.
struct UserFolders {
    std::string settings;
    std::string parameters;
    std::string logs;
    std::string companyCommonData;
    std::string productCommonData;
    std::atomic<bool> available{false};
};

UserFolders gFolders;

// The per-user data root: $XDG_DATA_HOME, else ~/.local/share.
bool GetLocalDataRoot(std::string *root) {
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        *root = dataHome;
        return true;
    }
    const char *home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd *account = getpwuid(getuid());
        home = account ? account->pw_dir : nullptr;
    }
    if (!home || !*home) {
        const int lastError = errno;
        REPORT_DEBUG(kTitleUnexpected,
                     "SHGetFolderPath failed with GetFolderResult = '%X' and  Last Error = '%X'",
                     unsigned(ENOENT), unsigned(lastError));
        return false;
    }
    *root = std::string(home) + "/.local/share";
    return true;
}

// "%s/%s" when it fits a folder path buffer.
bool JoinFolder(const std::string &root, const char *name, std::string *joined) {
    std::string candidate = root + "/" + name;
    if (candidate.size() >= kMaxFolderPath) {
        REPORT_DEBUG(kTitleUnexpected, "_stprintf_s() failed with RootDirPath = '%s' and  errno = '%d'",
                     root.c_str(), ERANGE);
        return false;
    }
    *joined = std::move(candidate);
    return true;
}

bool GetUserDataFolder(const char *subdirectory, std::string *folder) {
    std::string root;
    if (GetLocalDataRoot(&root) && JoinFolder(root, subdirectory, folder)) return true;
    REPORT_DEBUG(kTitleUnexpected, "GetUserDataFolder() failed.");
    return false;
}

// Creates every missing folder of the path; 0 or the errno of the step that failed. An existing
// folder is success; an existing file in the way is not.
int CreateFolderChain(const std::string &path) {
    size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        const std::string partial = path.substr(0, position);
        if (partial.empty() || partial.back() == '/') continue;
        if (mkdir(partial.c_str(), 0700) == 0) continue;
        const int error = errno;
        if (error != EEXIST) return error;
        struct stat info;
        if (stat(partial.c_str(), &info) != 0) return errno;
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    }
    return 0;
}

bool IsExpectedCreationFailure(int result) {
    return result == ENOENT || result == ENOTDIR || result == EINVAL || result == ENAMETOOLONG ||
           result == ECANCELED;
}

bool CreateUserFolder(const std::string &folder) {
    const int result = CreateFolderChain(folder);
    if (result == 0) return true;
    if (IsExpectedCreationFailure(result))
        REPORT_DEBUG(kTitleUnexpected, "SHCreateDirectoryEx failed.  Result = '%X' and Last Error = '%X'",
                     unsigned(result), unsigned(result));
    else
        REPORT_DEBUG(kTitleUnexpected,
                     "SHCreateDirectoryEx failed with unexpected Result = '%X' and Last Error = '%X'",
                     unsigned(result), unsigned(result));
    return false;
}

// One of the per-user folders: computed, created, and stored only when both worked.
bool MakeOneUserFolder(const char *subdirectory, const char *failureFormat, std::string *stored) {
    std::string folder;
    if (GetUserDataFolder(subdirectory, &folder) && CreateUserFolder(folder)) {
        *stored = std::move(folder);
        return true;
    }
    REPORT_DEBUG(kTitleUnexpected, failureFormat, subdirectory);
    return false;
}

// The file this code was loaded from: the module, or the program the runtime is linked into.
std::string LoadedFrom() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&LoadedFrom), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

bool MakeCommonDataFolders() {
    std::string company, product;
    if (!JoinFolder(CommonDataRootForModule(LoadedFrom()), kCompanyFolderName, &company)) {
        REPORT_DEBUG(kTitleUnexpected, "GetCommonDataFolder() failed to initialize the common data directory.");
        return false;
    }
    if (!JoinFolder(company, kProductFolderName, &product)) return false;
    gFolders.companyCommonData = std::move(company);
    gFolders.productCommonData = std::move(product);
    return true;
}

}  // namespace

bool MakeUserDataFolder() {
    // Every step runs even when an earlier one failed.
    bool ok = MakeOneUserFolder(kSettingsSubdirectory,
                                "MakeUserDataFolder() failed with Settings Subdirectory = '%s'",
                                &gFolders.settings);
    ok &= MakeOneUserFolder(kParametersSubdirectory,
                            "MakeUserDataFolder() failed with Parameters Subdirectory = '%s'",
                            &gFolders.parameters);
    ok &= MakeOneUserFolder(kLogsSubdirectory,
                            "MakeUserDataFolder() failed with DebugLog Subdirectory = '%s'",
                            &gFolders.logs);
    ok &= MakeCommonDataFolders();
    if (ok) gFolders.available.store(true);  // a later failing run does not clear it
    return ok;
}

std::string CommonDataRootForModule(const std::string &modulePath) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path module = modulePath.empty() ? fs::path() : fs::canonical(modulePath, error);
    if (error || module.empty()) return VEXOLITE_COMMON_DATA_DIR;
    // The module's folder must end in the installation's module folder ("lib/vexolite").
    const fs::path folder = module.parent_path();
    const std::vector<fs::path> actual(folder.begin(), folder.end());
    const std::vector<fs::path> expected = [] {
        const fs::path normal = fs::path(VEXOLITE_INSTALL_MODULEDIR).lexically_normal();
        std::vector<fs::path> parts;
        for (const fs::path &part : normal)
            if (!part.empty()) parts.push_back(part);
        return parts;
    }();
    if (actual.size() <= expected.size() ||
        !std::equal(expected.begin(), expected.end(), actual.end() - std::ptrdiff_t(expected.size())))
        return VEXOLITE_COMMON_DATA_DIR;
    return (folder / VEXOLITE_MODULE_TO_DATADIR).lexically_normal().string();
}

bool UserFoldersAvailable() { return gFolders.available.load(); }

const std::string &SettingsFolder() { return gFolders.settings; }
const std::string &ParametersFolder() { return gFolders.parameters; }
const std::string &LogsFolder() { return gFolders.logs; }
const std::string &ProductCommonDataFolder() { return gFolders.productCommonData; }
