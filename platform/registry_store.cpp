/*
 * Keeps typed configuration values in one text file per root, reached through the four Read/Write
 * functions at the end. A read parses the whole file and looks the value up, first in the per-user
 * file, then for LocalMachine in the machine-wide one. A write validates the names, locks,
 * re-reads and parses the file, sets one value, serializes everything and renames a temporary over
 * the store. No state lives in memory between calls; the files are the only shared state.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

// The store is a text file per root:
//
//   [Software\Norvane\VexolitePro3]
//   "ColorScheme"=dword:00000001
//   "Name"="text with \" and \\ escaped"
//
// Readers parse the whole file; writers take an exclusive lock on a companion lock file, read,
// change one value, write a temporary file and rename it over the store, so a reader always sees
// either the old or the new file and concurrent writers in other processes never lose a value.

namespace platform {
namespace {

// Appended to both the per-user configuration root and the first system configuration folder.
constexpr const char *kStoreSubfolder = "/Norvane/VexolitePro3";

// Only one of dword and text is meaningful, chosen by isDword; Serialize writes only that one.
struct StoredValue {
    std::string name;
    bool isDword = false;
    uint32_t dword = 0;
    std::string text;
};

// The path is kept exactly as written between the brackets, and values keep file order.
struct StoredKey {
    std::string path;
    std::vector<StoredValue> values;
};

using StoreContents = std::vector<StoredKey>;

// Key paths and value names compare without regard to ASCII case, as registry names do.
bool SameName(std::string_view a, std::string_view b) {
    // Only A to Z are folded, so any other bytes, including non-ASCII ones, must match exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Empty means no folder: the variable is unset or relative and HOME is unset or empty. Callers
// then skip the per-user store. For example, with the variable unset and HOME=/home/u this gives
// /home/u/.config.
std::string EnvironmentFolder(const char *variable, const char *homeRelativeDefault) {
    const char *value = std::getenv(variable);
    if (value && value[0] == '/') return value;  // relative values are ignored, as XDG says
    const char *home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + homeRelativeDefault;
}

std::string UserStoreFolder() {
    std::string root = EnvironmentFolder("XDG_CONFIG_HOME", "/.config");
    return root.empty() ? root : root + kStoreSubfolder;
}

// The machine-wide folder: the first system configuration folder.
std::string MachineStoreFolder() {
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    // Keeps the text before the first colon: "/opt/cfg:/etc/xdg" gives "/opt/cfg". A value
    // starting with a colon gives an empty text, which the next line replaces.
    std::string first = dirs && *dirs ? std::string(dirs).substr(0, std::string(dirs).find(':'))
                                      : std::string("/etc/xdg");
    if (first.empty() || first[0] != '/') first = "/etc/xdg";
    return first + kStoreSubfolder;
}

// Both roots have a file in the per-user folder; machine.reg there is where LocalMachine writes
// land when the machine-wide file cannot be written.
std::string UserFile(RegistryRoot root) {
    std::string folder = UserStoreFolder();
    if (folder.empty()) return {};
    return folder + (root == RegistryRoot::CurrentUser ? "/user.reg" : "/machine.reg");
}

std::string MachineFile() { return MachineStoreFolder() + "/machine.reg"; }

// Creates every prefix that ends before a slash. The search starts after the first character, so
// "/a/b" creates "/a" and then "/a/b". EEXIST is tolerated, so the final stat also rejects a plain
// file that sits where a folder should be.
bool MakeFolderChain(const std::string &path) {
    std::string partial;
    size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        partial = path.substr(0, position);
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- text form ----

std::string Quote(const std::string &text) {
    // Backslash and quote get a backslash, and a newline becomes \n, so each value stays on the
    // single line Parse splits by.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// Reads a quoted text at line[*position]; leaves *position after the closing quote.
bool Unquote(std::string_view line, size_t *position, std::string *text) {
    // A backslash takes the next character literally, except that n means newline. Without a
    // closing quote the result is false and *position is left unchanged.
    if (*position >= line.size() || line[*position] != '"') return false;
    text->clear();
    for (size_t i = *position + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *position = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size()) {
            c = line[++i];
            if (c == 'n') c = '\n';
        }
        text->push_back(c);
    }
    return false;
}

// The line must be a quoted name, "=" right after it, then either dword:hex or a quoted text that
// ends the line. For example, "Zoom"=dword:0000001f gives 31. The eight-digit cap keeps the shifts
// within 32 bits.
bool ParseValue(std::string_view line, StoredValue *value) {
    size_t position = 0;
    if (!Unquote(line, &position, &value->name)) return false;
    if (line.substr(position, 1) != "=") return false;
    std::string_view data = line.substr(position + 1);
    constexpr std::string_view kDword = "dword:";
    if (data.substr(0, kDword.size()) == kDword) {
        // One to eight hexadecimal digits and nothing else: no sign, blank or "0x".
        const std::string_view digits = data.substr(kDword.size());
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t parsed = 0;
        for (char c : digits) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            parsed = parsed << 4 | uint32_t(digit);
        }
        value->isDword = true;
        value->dword = parsed;
        return true;
    }
    // Skips the "=" that was checked above.
    size_t textStart = position + 1;
    value->isDword = false;
    return Unquote(line, &textStart, &value->text) && textStart == line.size();
}

// Lines that do not parse are dropped; the rest of the store stays usable.
StoreContents Parse(const std::string &fileText) {
    // Value lines before the first header have no key to join and are dropped. A repeated header
    // adds a second entry rather than merging into the first.
    StoreContents contents;
    size_t start = 0;
    while (start < fileText.size()) {
        size_t end = fileText.find('\n', start);
        if (end == std::string::npos) end = fileText.size();
        std::string_view line(fileText.data() + start, end - start);
        // Files with CRLF line ends parse the same as LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        // The text between the brackets is taken verbatim as the path, so "[]" gives an empty
        // path, which ValidName never lets a write create.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            contents.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        StoredValue value;
        if (!contents.empty() && ParseValue(line, &value)) contents.back().values.push_back(value);
    }
    return contents;
}

// Writes a blank line between keys and a header even for a key with no values. Dwords always take
// eight lowercase hex digits (31 becomes dword:0000001f), which fits in 16 bytes with the
// terminator.
std::string Serialize(const StoreContents &contents) {
    std::string text;
    for (const StoredKey &key : contents) {
        if (!text.empty()) text.push_back('\n');
        text += "[" + key.path + "]\n";
        for (const StoredValue &value : key.values) {
            text += Quote(value.name) + "=";
            if (value.isDword) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x", value.dword);
                text += digits;
            } else {
                text += Quote(value.text);
            }
            text.push_back('\n');
        }
    }
    return text;
}

// ---- files ----

bool ReadWholeFile(const std::string &path, std::string *text) {
    // True only when reading reached end of file. On an open or read failure it answers false, and
    // text holds whatever was read so far.
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, size_t(got));
    close(fd);
    return got == 0;
}

// Loops over partial writes and retries EINTR. A write of zero bytes counts as failure so the loop
// cannot spin forever.
bool WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

// Writes a temporary file beside the store and renames it over the store.
bool ReplaceFileAtomically(const std::string &path, const std::string &text) {
    // mkstemp fills in the X's, in the same folder, so rename stays on one file system and
    // replaces the store in one step.
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    // fchmod widens the temporary's owner-only mode so the store stays readable by others. fsync
    // puts the data on disk before the new name points to it.
    bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    // On any failure the temporary is removed and the old store is untouched.
    unlink(temporary.c_str());
    return false;
}

// Holds an exclusive lock on the store's lock file for the life of the object.
class StoreLock {
public:
    // The lock sits on a separate file because the store itself is replaced by rename: a lock on
    // the old store file would not bind writers that open the new one. EINTR retries the lock; any
    // other error leaves held() false.
    explicit StoreLock(const std::string &storePath) {
        fd_ = open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Returns the first match in file order across all keys whose path matches.
const StoredValue *FindValue(const StoreContents &contents, const std::string &keyPath,
                             const std::string &valueName) {
    for (const StoredKey &key : contents) {
        if (!SameName(key.path, keyPath)) continue;
        for (const StoredValue &value : key.values)
            if (SameName(value.name, valueName)) return &value;
    }
    return nullptr;
}

// When several keys share the path, the last one receives the value; a missing key is appended. An
// existing value keeps its stored spelling of the name and takes the new type and data.
void SetValue(StoreContents *contents, const std::string &keyPath, const StoredValue &newValue) {
    StoredKey *target = nullptr;
    for (StoredKey &key : *contents)
        if (SameName(key.path, keyPath)) target = &key;
    if (!target) {
        contents->push_back({keyPath, {}});
        target = &contents->back();
    }
    for (StoredValue &value : target->values) {
        if (SameName(value.name, newValue.name)) {
            std::string keptName = value.name;
            value = newValue;
            value.name = keptName;
            return;
        }
    }
    target->values.push_back(newValue);
}

// Refuses an empty key path, a newline or "]" in the path, and a newline in the value name, before
// any folder or file is touched.
bool ValidName(const std::string &keyPath, const std::string &valueName) {
    return !keyPath.empty() && keyPath.find_first_of("\n]") == std::string::npos &&
           valueName.find('\n') == std::string::npos;
}

// An empty path (no per-user folder) or an unreadable file answers the same as a missing value.
std::optional<StoredValue> ReadFromFile(const std::string &path, const std::string &keyPath,
                                        const std::string &valueName) {
    std::string text;
    if (path.empty() || !ReadWholeFile(path, &text)) return std::nullopt;
    StoreContents contents = Parse(text);
    const StoredValue *found = FindValue(contents, keyPath, valueName);
    if (!found) return std::nullopt;
    return *found;
}

// The per-user file answers first: for the machine-wide root it holds what was written while the
// machine-wide file could not be written.
std::optional<StoredValue> ReadValue(RegistryRoot root, const std::string &keyPath,
                                     const std::string &valueName) {
    if (std::optional<StoredValue> value = ReadFromFile(UserFile(root), keyPath, valueName))
        return value;
    // CurrentUser consults only user.reg.
    if (root == RegistryRoot::LocalMachine) return ReadFromFile(MachineFile(), keyPath, valueName);
    return std::nullopt;
}

// The lock is taken before the read, so the read, change and replace form one step against other
// writers using the same lock file.
bool WriteValueToFile(const std::string &folder, const std::string &path, const std::string &keyPath,
                      const StoredValue &value) {
    if (folder.empty() || !MakeFolderChain(folder)) return false;
    StoreLock lock(path);
    if (!lock.held()) return false;
    std::string text;
    ReadWholeFile(path, &text);  // a missing file is an empty store
    StoreContents contents = Parse(text);
    SetValue(&contents, keyPath, value);
    return ReplaceFileAtomically(path, Serialize(contents));
}

// LocalMachine first tries the machine-wide folder. If that write fails, control falls through to
// the per-user machine.reg.
bool WriteValue(RegistryRoot root, const std::string &keyPath, const StoredValue &value) {
    if (!ValidName(keyPath, value.name)) return false;
    if (root == RegistryRoot::LocalMachine &&
        WriteValueToFile(MachineStoreFolder(), MachineFile(), keyPath, value)) {
        // A value left behind in the per-user fallback would hide the new machine-wide one.
        const std::string fallback = UserFile(root);
        // The stale fallback entry is overwritten with the new value rather than removed, so both
        // files then agree.
        if (!fallback.empty() && ReadFromFile(fallback, keyPath, value.name))
            return WriteValueToFile(UserStoreFolder(), fallback, keyPath, value);
        return true;
    }
    // Reached for CurrentUser, and for LocalMachine when the machine-wide write failed.
    return WriteValueToFile(UserStoreFolder(), UserFile(root), keyPath, value);
}

}  // namespace

// A text value stored under the same name answers nullopt; no conversion is tried.
std::optional<uint32_t> ReadRegistryDword(RegistryRoot root, const std::string &keyPath,
                                          const std::string &valueName) {
    std::optional<StoredValue> value = ReadValue(root, keyPath, valueName);
    if (!value || !value->isDword) return std::nullopt;
    return value->dword;
}

bool WriteRegistryDword(RegistryRoot root, const std::string &keyPath, const std::string &valueName,
                        uint32_t value) {
    StoredValue stored;
    stored.name = valueName;
    stored.isDword = true;
    stored.dword = value;
    return WriteValue(root, keyPath, stored);
}

std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::string &keyPath,
                                              const std::string &valueName) {
    std::optional<StoredValue> value = ReadValue(root, keyPath, valueName);
    if (!value || value->isDword) return std::nullopt;
    return value->text;
}

// isDword keeps its default false, so this stores a text value.
bool WriteRegistryString(RegistryRoot root, const std::string &keyPath,
                         const std::string &valueName, const std::string &value) {
    StoredValue stored;
    stored.name = valueName;
    stored.text = value;
    return WriteValue(root, keyPath, stored);
}

}  // namespace platform
