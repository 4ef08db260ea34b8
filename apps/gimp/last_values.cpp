/*
 * Keeps the settings of a run in GIMP's session data under the procedure name, as a flat record: a
 * 16-byte header followed by one 16-byte entry per setting. SaveLastValues writes one entry for
 * each setting in order. LoadLastValues first checks the magic, version and exact size. It then
 * applies only the entries whose key matches a setting and whose value passes SettingValueFits,
 * leaving every other slot of `values` alone.
 */
#include "last_values.h"

#include <libgimp/gimp.h>

#include <cstdint>
#include <cstring>

#include "procedure_arguments.h"

namespace {

// The record: a header, then one (key, value) pair per setting. Values travel by key, so a
// module that orders or extends its settings differently still finds the ones it knows.
constexpr uint32_t kRecordMagic = 0x56584731;  // "VXG1"
constexpr uint32_t kRecordVersion = 1;

struct RecordHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t count;
    uint32_t reserved;
};

// The reserved field is written as 0 and keeps `value` at an 8-byte offset inside the entry.
struct RecordEntry {
    uint32_t key;
    uint32_t reserved;
    double value;
};

}  // namespace

bool LoadLastValues(const std::vector<hostkit::ScriptedSetting> &settings, std::vector<double> &values) {
    const gint size = gimp_get_data_size(kProcedureName);
    if (size < gint(sizeof(RecordHeader))) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!gimp_get_data(kProcedureName, bytes.data())) return false;
    RecordHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // The size must equal the header plus exactly `count` entries, so a truncated or padded record
    // is rejected whole.
    if (header.magic != kRecordMagic || header.version != kRecordVersion ||
        size_t(size) != sizeof header + size_t(header.count) * sizeof(RecordEntry))
        return false;
    for (uint32_t i = 0; i < header.count; ++i) {
        RecordEntry entry;
        std::memcpy(&entry, bytes.data() + sizeof header + i * sizeof entry, sizeof entry);
        // Every entry is compared with every setting, so the order of entries does not matter;
        // with a duplicate key, the last fitting entry wins.
        for (size_t s = 0; s < settings.size() && s < values.size(); ++s)
            if (settings[s].key == entry.key && SettingValueFits(settings[s], entry.value)) values[s] = entry.value;
    }
    return true;
}

void SaveLastValues(const std::vector<hostkit::ScriptedSetting> &settings, const std::vector<double> &values) {
    const RecordHeader header{kRecordMagic, kRecordVersion, uint32_t(settings.size()), 0};
    std::vector<uint8_t> bytes(sizeof header + settings.size() * sizeof(RecordEntry));
    std::memcpy(bytes.data(), &header, sizeof header);
    for (size_t i = 0; i < settings.size() && i < values.size(); ++i) {
        const RecordEntry entry{settings[i].key, 0, values[i]};
        std::memcpy(bytes.data() + sizeof header + i * sizeof entry, &entry, sizeof entry);
    }
    gimp_set_data(kProcedureName, bytes.data(), guint32(bytes.size()));
}
