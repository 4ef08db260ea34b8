/*
 * Implements the suites a filter reaches through the basic suite. AcquireSuite matches a suite
 * name and version to one of the static function tables in this file. Those functions act on the
 * session and host state that SetActiveSession installs. Action descriptors are heap records that
 * map keys to byte blocks. The registry copies a descriptor's values into the active state, and
 * Get returns a new record that the caller frees with FreeDescriptor.
 */
#include "hostkit/host_suites.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "hostkit/host_session.h"

// Declared in the global namespace so that it completes the C header's forward-declared struct
// behind ActionDescriptor.
struct ActionDescriptorRecord {
    std::map<HostKey, std::vector<uint8_t>> values;
};

namespace hostkit {
namespace {

// Shared by every suite function: the registry calls return kHostParamErr while activeState is
// null.
HostSession *activeSession = nullptr;
HostState *activeState = nullptr;
int watchCursorCount = 0;

// Packs the four characters big-endian, with the first character in the top byte, giving the same
// HostKey as a 'abcd' constant.
constexpr uint32_t FourCC(const char *code) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// Property suite: the host knows only the watch cursor property.
HostError GetProperty(uint32_t, uint32_t, int32_t, intptr_t *simple, HostHandle *complex) {
    // Clears both outputs before reporting that no property exists, so callers never read stale
    // values.
    if (simple) *simple = 0;
    if (complex) *complex = nullptr;
    return kHostInsufficientErr;
}

HostError SetProperty(uint32_t signature, uint32_t key, int32_t, intptr_t, HostHandle) {
    // Only this signature and key pair is accepted, and its value is ignored: each call simply
    // adds one to the suspension count.
    if (signature == FourCC("8BIM") && key == FourCC("wtch")) {
        NoteWatchCursorSuspended();
        return kHostNoErr;
    }
    return kHostInsufficientErr;
}

int32_t SetErrorFromPString(const unsigned char *) { return 0; }
int32_t SetErrorFromCString(const char *) { return 0; }

// Action descriptors hold raw data blocks by key.
int32_t MakeDescriptor(ActionDescriptor *descriptor) {
    *descriptor = new (std::nothrow) ActionDescriptorRecord;
    // The nothrow new gives null on failure, which is reported as kHostMemFullErr.
    return *descriptor ? 0 : kHostMemFullErr;
}
int32_t FreeDescriptor(ActionDescriptor descriptor) {
    delete descriptor;
    return 0;
}
int32_t HasKey(ActionDescriptor descriptor, HostKey key, bool *hasKey) {
    if (!descriptor || !hasKey) return kHostParamErr;
    *hasKey = descriptor->values.count(key) != 0;
    return 0;
}
int32_t PutData(ActionDescriptor descriptor, HostKey key, int32_t length, const void *data) {
    // A zero length with null data is allowed and stores an empty block; a negative length is
    // rejected.
    if (!descriptor || length < 0 || (length > 0 && !data)) return kHostParamErr;
    auto bytes = static_cast<const uint8_t *>(data);
    // Creates the key or replaces its earlier block entirely.
    descriptor->values[key].assign(bytes, bytes + length);
    return 0;
}
int32_t GetDataLength(ActionDescriptor descriptor, HostKey key, int32_t *length) {
    if (!descriptor || !length) return kHostParamErr;
    auto found = descriptor->values.find(key);
    if (found == descriptor->values.end()) return kHostParamErr;
    *length = int32_t(found->second.size());
    return 0;
}
int32_t GetData(ActionDescriptor descriptor, HostKey key, void *data) {
    if (!descriptor || !data) return kHostParamErr;
    auto found = descriptor->values.find(key);
    if (found == descriptor->values.end()) return kHostParamErr;
    // Copies the whole stored block, so the caller's buffer must hold at least the size
    // GetDataLength returned.
    std::memcpy(data, found->second.data(), found->second.size());
    return 0;
}

// The registry keeps copies; Get hands out a new descriptor that the caller frees.
int32_t RegisterDescriptor(const char *key, ActionDescriptor descriptor, bool persistent) {
    if (!activeState || !key || !descriptor) return kHostParamErr;
    auto &entry = activeState->registry[key];
    // Overwrites any entry already under this key, replacing both its values and its persistent
    // flag.
    entry.values = descriptor->values;
    entry.persistent = persistent;
    return 0;
}
int32_t EraseDescriptor(const char *key) {
    if (!activeState || !key) return kHostParamErr;
    activeState->registry.erase(key);
    return 0;
}
int32_t GetDescriptor(const char *key, ActionDescriptor *descriptor) {
    if (!descriptor) return kHostParamErr;
    *descriptor = nullptr;
    if (!activeState || !key) return kHostParamErr;
    auto found = activeState->registry.find(key);
    if (found == activeState->registry.end()) return 0;  // nothing registered: a null descriptor
    *descriptor = new (std::nothrow) ActionDescriptorRecord{found->second.values};
    return *descriptor ? 0 : kHostMemFullErr;
}

PropertySuite propertySuite = {GetProperty, SetProperty};
ErrorSuite errorSuite = {SetErrorFromPString, SetErrorFromCString};
ActionDescriptorSuite actionDescriptorSuite = {MakeDescriptor, FreeDescriptor, HasKey,
                                               PutData,        GetDataLength,  GetData};
DescriptorRegistrySuite registrySuite = {RegisterDescriptor, EraseDescriptor, GetDescriptor};

int32_t AcquireSuite(const char *name, int32_t version, const void **suite) {
    if (!name || !suite) return kHostParamErr;
    *suite = nullptr;
    const std::string wanted = name;
    // The suite names are all different, so at most one test matches; the action descriptor suite
    // serves versions 2 and 3 from the same table.
    if (wanted == kHostPropertySuiteName && version == 1) *suite = &propertySuite;
    if (wanted == kHostErrorSuiteName && version == 1) *suite = &errorSuite;
    if (wanted == kHostDescriptorRegistrySuiteName && version == 1) *suite = &registrySuite;
    if (wanted == kHostActionDescriptorSuiteName && (version == 2 || version == 3))
        *suite = &actionDescriptorSuite;
    // An unknown name or an unsupported version leaves a null suite and returns
    // kHostInsufficientErr.
    return *suite ? 0 : kHostInsufficientErr;
}

int32_t ReleaseSuite(const char *, int32_t) { return 0; }

}  // namespace

void SetActiveSession(HostSession *session, HostState *state) {
    activeSession = session;
    activeState = state;
    // Each session starts counting watch cursor suspensions from zero.
    watchCursorCount = 0;
}
HostSession *ActiveSession() { return activeSession; }
HostState *ActiveState() { return activeState; }
void NoteWatchCursorSuspended() { ++watchCursorCount; }
int WatchCursorSuspensionCount() { return watchCursorCount; }

BasicSuite *HostBasicSuite() {
    // A function-local static, so every caller gets the same pointer.
    static BasicSuite suite = {AcquireSuite, ReleaseSuite};
    return &suite;
}

}  // namespace hostkit
