/*
 * Keeps the current parameter set in the host's descriptor registry and reads it back. Each read
 * or write takes the registry suite and an action-descriptor suite through a RegistrySuites object
 * that releases them when it goes out of scope. A read fetches the descriptor under the plug-in's
 * scope string, pulls the raw block stored under one key, and lets RecordFromBytes and
 * AcceptStoredRecord check and convert it before it replaces the current set. A write snapshots
 * the current set into a zero-filled block, puts it into a new descriptor and registers that.
 */
#include "host/registry_parameters.h"

#include <cstring>
#include <vector>

#include "host/four_char_code.h"
#include "host/host_program_path.h"
#include "host/plugin_globals.h"
#include "host/plugin_resources.h"
#include "params/current_parameters.h"
#include "params/parameter_operations.h"
#include "params/stored_records.h"
#include "runtime/debug_report.h"

namespace {

constexpr HostKey kParameterBlockKey = FourCharCode("PBlk");
// The scope is a view of a literal, so a terminator follows its characters.
constexpr const char *kRegistryIdentifier = kPluginScope.data();

// The two suites, held for the lifetime of one read or write.
class RegistrySuites {
public:
    RegistrySuites() {
        basic_ = gFilterRecord ? gFilterRecord->sSPBasic : nullptr;
        if (!basic_) return;
        const void *suite = nullptr;
        if (basic_->AcquireSuite(kHostDescriptorRegistrySuiteName, 1, &suite) == 0 && suite)
            registry_ = static_cast<const DescriptorRegistrySuite *>(suite);
        // Version 3 of the descriptor suite is tried before 2; the version that succeeded is kept
        // so the destructor releases the same one.
        for (int32_t version : {3, 2}) {
            suite = nullptr;
            if (basic_->AcquireSuite(kHostActionDescriptorSuiteName, version, &suite) == 0 && suite) {
                descriptors_ = static_cast<const ActionDescriptorSuite *>(suite);
                descriptorVersion_ = version;
                break;
            }
        }
    }
    // Only suites that were acquired are released, and either can be held only when basic_ was
    // set.
    ~RegistrySuites() {
        if (registry_) basic_->ReleaseSuite(kHostDescriptorRegistrySuiteName, 1);
        if (descriptors_) basic_->ReleaseSuite(kHostActionDescriptorSuiteName, descriptorVersion_);
    }
    // Copying is deleted so that no copy can release the same suites a second time.
    RegistrySuites(const RegistrySuites &) = delete;
    RegistrySuites &operator=(const RegistrySuites &) = delete;

    // Both suites are needed; when one is missing, callers give up with the insufficient error,
    // and the destructor still releases the one that is held.
    bool available() const { return registry_ && descriptors_; }
    const DescriptorRegistrySuite &registry() const { return *registry_; }
    const ActionDescriptorSuite &descriptors() const { return *descriptors_; }

private:
    BasicSuite *basic_ = nullptr;
    const DescriptorRegistrySuite *registry_ = nullptr;
    const ActionDescriptorSuite *descriptors_ = nullptr;
    int32_t descriptorVersion_ = 0;
};

int16_t ApplyRegistryBlock(const std::vector<uint8_t> &block) {
    // A block that RecordFromBytes cannot read counts as nothing stored, not as a conversion
    // failure.
    const std::optional<ParameterSet> stored = RecordFromBytes(block.data(), block.size());
    if (!stored) return kHostInsufficientErr;
    ParameterSet accepted;
    if (AcceptStoredRecord(*stored, accepted) == RecordAcceptance::Refused) {
        REPORT_DEBUG(kTitleWarning,
                     "No parameter conversion could be done, using defaults.  Stored version = "
                     "%d.%d.%d.%d, current version = %d.%d.%d.%d\n",
                     stored->majorVersion, stored->minorVersion, stored->revision, stored->build,
                     kDefaultSettings.majorVersion, kDefaultSettings.minorVersion,
                     kDefaultSettings.revision, kDefaultSettings.build);
        return kHostCannotConvertErr;
    }
    // The accepted set replaces the current one only when a current set exists; the result is
    // success either way.
    if (ParameterSet *current = CurrentParameters()) *current = accepted;
    return kHostNoErr;
}

int16_t ReadBlock(const RegistrySuites &suites, ActionDescriptor descriptor) {
    int32_t length = 0;
    // A zero or negative length is handled like a failed query, so the vector below is never sized
    // from it.
    if (suites.descriptors().GetDataLength(descriptor, kParameterBlockKey, &length) != 0 ||
        length <= 0) {
        REPORT_DEBUG(kTitleWarning,
                     "ReadRegistryParameters() couldn't get the parameter block length or it was zero.");
        return kHostInsufficientErr;
    }
    std::vector<uint8_t> block(static_cast<size_t>(length));
    if (suites.descriptors().GetData(descriptor, kParameterBlockKey, block.data()) != 0) {
        REPORT_DEBUG(kTitleWarning, "ReadRegistryParameters() couldn't read parameter data from the registry.");
        return kHostInsufficientErr;
    }
    return ApplyRegistryBlock(block);
}

}  // namespace

int16_t ReadRegistryParameters() {
    // This host's registry is known not to keep the block between runs.
    if (HostProgramPathContains("\\xxxxxxxx\\xxxxxxxxx")) return kHostInsufficientErr;
    RegistrySuites suites;
    if (!suites.available()) return kHostInsufficientErr;
    ActionDescriptor descriptor = nullptr;
    if (suites.registry().Get(kRegistryIdentifier, &descriptor) != 0 || !descriptor)
        return kHostInsufficientErr;
    const int16_t result = ReadBlock(suites, descriptor);
    // The descriptor fetched from the registry is freed here whatever ReadBlock returned.
    suites.descriptors().Free(descriptor);
    return result;
}

int16_t WriteRegistryParameters() {
    RegistrySuites suites;
    const ParameterSet *current = CurrentParameters();
    if (!suites.available() || !current) return kHostInsufficientErr;
    ActionDescriptor descriptor = nullptr;
    if (suites.descriptors().Make(&descriptor) != 0 || !descriptor) return kHostInsufficientErr;

    // Bytes of the block past the snapshot stay zero.
    uint8_t block[kParameterRecordSize] = {};
    const ParameterSet snapshot = SnapshotOf(*current);
    std::memcpy(block, &snapshot, sizeof snapshot);
    int16_t result = kHostNoErr;
    // The descriptor is registered only after PutData succeeds, since the || stops at the first
    // failure; both failures give the same error.
    if (suites.descriptors().PutData(descriptor, kParameterBlockKey, int32_t(sizeof block), block) != 0 ||
        suites.registry().Register(kRegistryIdentifier, descriptor, true) != 0) {
        REPORT_DEBUG(kTitleWarning, "WriteRegistryParameters() failed to register the data.");
        result = kHostInsufficientErr;
    }
    // The descriptor is freed whether or not registration succeeded.
    suites.descriptors().Free(descriptor);
    return result;
}
