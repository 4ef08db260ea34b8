/*
 * Converts a script descriptor to and from a small JSON action text, and writes and reads such
 * files. ActionText prints the format tag, the version and one compact setting per line, and
 * WriteActionFile passes that text to an atomic file writer. ReadActionFile reads a bounded amount
 * with system calls, and ParseActionText checks the size, then the JSON syntax, then the top-level
 * members, then each setting in order. The first fault ends the parse with a one-line message
 * prefixed by the path, and the status tells an unreadable file from an invalid one.
 */
#include "action_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "boolean_words.h"
#include "files/atomic_write.h"

namespace {

using Json = nlohmann::ordered_json;

// Reading demands exactly this tag and this version; a file with any other version is refused as
// invalid.
constexpr const char *kFormatTag = "vexolite-action";
constexpr int kFormatVersion = 1;
// Far beyond any action of this filter; a longer file is not read whole.
constexpr size_t kMaxActionBytes = 1 << 20;

std::string TypeName(HostType type) { return hostkit::FourCharText(type); }

// Members are written as key, type, unit or enumeration, then value, because ordered_json keeps
// insertion order. Integer types and any other type store item.integer.
Json SettingJson(const hostkit::DescriptorItem &item) {
    Json setting;
    setting["key"] = hostkit::FourCharText(item.key);
    setting["type"] = TypeName(item.type);
    switch (item.type) {
        case hostkit::kDescriptorBoolean: setting["value"] = item.integer != 0; break;
        case hostkit::kDescriptorUnitFloat:
            setting["unit"] = hostkit::FourCharText(item.unit);
            setting["value"] = item.number;
            break;
        case hostkit::kDescriptorFloat: setting["value"] = item.number; break;
        case hostkit::kDescriptorEnumerated:
            setting["enumeration"] = hostkit::FourCharText(item.unit);
            setting["value"] = item.integer;
            break;
        default: setting["value"] = item.integer; break;
    }
    return setting;
}

// A four-character code member; false when absent or not exactly four characters.
bool CodeMember(const Json &object, const char *name, uint32_t &code) {
    const auto member = object.find(name);
    return member != object.end() && member->is_string() &&
           hostkit::FourCharFromText(member->get<std::string>(), code);
}

// Accepts only JSON integers that fit int32_t. For example, 3000000000 parses as unsigned and is
// refused, -5 takes the int64 branch, and 1.0 is refused because it is not an integer.
bool IntegerValue(const Json &value, int32_t &into) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > uint64_t(std::numeric_limits<int32_t>::max())) return false;
        into = int32_t(number);
        return true;
    }
    const int64_t number = value.get<int64_t>();
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return false;
    into = int32_t(number);
    return true;
}

// One entry of "settings"; `error` names what is wrong with it.
bool ParseSetting(const Json &setting, hostkit::DescriptorItem &item, std::string &error) {
    // `return error = ..., false` assigns the message and then returns false through the comma
    // operator.
    if (!setting.is_object()) return error = "is not an object", false;
    if (!CodeMember(setting, "key", item.key)) return error = "has no four-character \"key\"", false;
    const std::string where = "'" + hostkit::FourCharText(item.key) + "' ";
    if (!CodeMember(setting, "type", item.type)) return error = where + "has no four-character \"type\"", false;
    const auto value = setting.find("value");
    if (value == setting.end()) return error = where + "has no \"value\"", false;

    const char *extra = nullptr;  // the member that carries the unit or enumeration type
    bool valueFits = false;
    switch (item.type) {
        case hostkit::kDescriptorBoolean: {
            // true/false, and the words and 1/0 that --set takes.
            bool yes = false;
            if (value->is_boolean()) valueFits = true, yes = value->get<bool>();
            else if (value->is_string()) valueFits = ParseBooleanWord(value->get<std::string>(), yes);
            else if (value->is_number_integer()) valueFits = ParseBooleanWord(value->dump(), yes);
            if (valueFits) item.integer = yes ? 1 : 0;
            break;
        }
        case hostkit::kDescriptorInteger: valueFits = IntegerValue(*value, item.integer); break;
        case hostkit::kDescriptorUnitFloat: extra = "unit"; [[fallthrough]];
        case hostkit::kDescriptorFloat:
            // Integers count as numbers here, so 50 is stored as 50.0.
            valueFits = value->is_number() && std::isfinite(value->get<double>());
            if (valueFits) item.number = value->get<double>();
            break;
        case hostkit::kDescriptorEnumerated:
            extra = "enumeration";
            valueFits = IntegerValue(*value, item.integer);
            break;
        default:
            return error = where + "has the unknown type '" + TypeName(item.type) + "'", false;
    }
    if (!valueFits) return error = where + "has a value that is not a " + TypeName(item.type), false;
    // The value is checked before the unit or enumeration, so a setting with both faults reports
    // the value.
    if (extra && !CodeMember(setting, extra, item.unit))
        return error = where + "has no four-character \"" + extra + "\"", false;
    // key, type and value, plus the extra member if there is one, are known to be present. A size
    // equal to that count therefore means no other member exists; a boolean with a "unit" member
    // has 4 members and is refused.
    const size_t expectedMembers = extra ? 4 : 3;
    if (setting.size() != expectedMembers) return error = where + "has members this version does not know", false;
    return true;
}

bool ParseAction(const Json &action, hostkit::ScriptDescriptor &descriptor, std::string &error) {
    if (!action.is_object()) return error = "the file does not hold a JSON object", false;
    const auto format = action.find("format");
    if (format == action.end() || !format->is_string() || format->get<std::string>() != kFormatTag)
        return error = std::string("its \"format\" is not \"") + kFormatTag + "\"", false;
    const auto version = action.find("version");
    if (version == action.end() || !version->is_number_integer() || version->get<int64_t>() != kFormatVersion)
        return error = "its \"version\" is not " + std::to_string(kFormatVersion), false;
    const auto settings = action.find("settings");
    if (settings == action.end() || !settings->is_array())
        return error = "it has no \"settings\" list", false;
    // The three members checked above are present, so a size of 3 rules out any other member.
    if (action.size() != 3) return error = "it has members this version does not know", false;
    // The descriptor is cleared before the loop, so on failure it holds the settings before the
    // bad one. Settings are numbered from 1 in the message.
    descriptor.clear();
    for (size_t i = 0; i < settings->size(); ++i) {
        hostkit::DescriptorItem item;
        std::string why;
        if (!ParseSetting((*settings)[i], item, why))
            return error = "setting " + std::to_string(i + 1) + " " + why, false;
        descriptor.push_back(item);
    }
    return true;
}

// The whole file, read with plain system calls: a folder or a device given as the file is refused
// here instead of surfacing as a stream exception.
bool ReadSmallFile(const std::string &path, std::string &text, std::string &error) {
    // fstat is done on the open descriptor, so a folder or device is refused by its own type.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + (fd < 0 ? ": cannot read the action file: " + std::string(std::strerror(errno))
                               : ": cannot read the action file: it is not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    char buffer[65536];
    // Past the largest action there is no need to read on: the parser refuses it.
    while (text.size() <= kMaxActionBytes) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried, not reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": cannot read the action file: " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, size_t(got));
    }
    close(fd);
    return true;
}

}  // namespace

// One setting a line, so that an action reads (and compares) as a list.
std::string ActionText(const hostkit::ScriptDescriptor &descriptor) {
    // dump() puts quotes around the tag so that it is a JSON string.
    std::string text = "{\n  \"format\": " + Json(kFormatTag).dump() + ",\n  \"version\": " +
                       std::to_string(kFormatVersion) + ",\n  \"settings\": [";
    for (size_t i = 0; i < descriptor.size(); ++i)
        text += std::string(i ? "," : "") + "\n    " + SettingJson(descriptor[i]).dump(-1, ' ', false);
    // With no settings the list closes on the same line: "settings": [].
    text += descriptor.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

bool WriteActionFile(const std::string &path, const hostkit::ScriptDescriptor &descriptor,
                     std::string &error) {
    const std::string text = ActionText(descriptor);
    // WriteFileAtomically calls this with its temporary path; the return value is the stream state
    // after the flush.
    auto write = [&text](const std::string &temporary, std::string &reason) {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // The temporary is ours; the message is about the file the user named.
        if (!out.flush()) reason = "cannot write the action file";
        return bool(out);
    };
    std::string reason;
    if (vexolite_files::WriteFileAtomically(path, write, reason)) return true;
    error = path + ": " + reason;
    return false;
}

ActionFileStatus ReadActionFile(const std::string &path, hostkit::ScriptDescriptor &descriptor,
                                std::string &error) {
    std::string text;
    // A failure to open or read gives kUnreadable; a size, syntax or content fault in the text
    // gives kInvalid.
    if (!ReadSmallFile(path, text, error)) return ActionFileStatus::kUnreadable;
    return ParseActionText(path, text, descriptor, error);
}

ActionFileStatus ParseActionText(const std::string &path, const std::string &text,
                                 hostkit::ScriptDescriptor &descriptor, std::string &error) {
    // This enforces the bound that ReadSmallFile may exceed by up to one buffer.
    if (text.size() > kMaxActionBytes) {
        error = path + ": not an action file: it is larger than " + std::to_string(kMaxActionBytes) + " bytes";
        return ActionFileStatus::kInvalid;
    }
    // With exceptions off, a syntax error gives a discarded value instead of a throw.
    const Json action = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (action.is_discarded()) {
        error = path + ": not an action file: it is not valid JSON";
        return ActionFileStatus::kInvalid;
    }
    std::string why;
    // Each reason is wrapped with the path, e.g. "a.json: not an action file: setting 2 'Intn' has
    // no \"value\"".
    if (!ParseAction(action, descriptor, why)) {
        error = path + ": not an action file: " + why;
        return ActionFileStatus::kInvalid;
    }
    return ActionFileStatus::kOk;
}
