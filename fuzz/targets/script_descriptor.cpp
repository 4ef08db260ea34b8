// The filter's reading of a scripting descriptor from the host: each 21 bytes of input make one
// item (key chosen among the filter's keys or taken raw, type, unit, integer and number), read
// through the host kit's descriptor procedures as the module reads them at Start.
#include <cstring>

#include "host/plugin_globals.h"
#include "host/script_keys.h"
#include "host/script_parameters.h"
#include "hostkit/host_handles.h"
#include "hostkit/script_descriptor.h"
#include "params/parameter_operations.h"
#include "runtime/message_sink.h"

namespace {

uint32_t Word(const uint8_t *at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SetMessageSink([](void *, const char *, const char *, uint32_t) {}, nullptr);
    const std::span<const ScriptKey> keys = ScriptKeyTable();
    const HostType types[] = {hostkit::kDescriptorBoolean, hostkit::kDescriptorInteger, hostkit::kDescriptorFloat,
                              hostkit::kDescriptorUnitFloat, hostkit::kDescriptorEnumerated};
    hostkit::ScriptDescriptor descriptor;
    constexpr size_t kItemBytes = 21;
    for (size_t at = 0; at + kItemBytes <= size; at += kItemBytes) {
        const uint8_t *item = data + at;
        hostkit::DescriptorItem entry;
        entry.key = item[0] < 240 && !keys.empty() ? keys[item[0] % keys.size()].key : Word(item + 1);
        entry.type = item[5] < 250 ? types[item[5] % 5] : Word(item + 1);
        entry.unit = Word(item + 6);
        entry.integer = int32_t(Word(item + 10));
        std::memcpy(&entry.number, item + 13, 8);
        descriptor.push_back(entry);
    }
    HostHandle handle = hostkit::NewDescriptorHandle(descriptor);
    DescriptorParameters parameters{};
    parameters.descriptor = handle;
    parameters.readDescriptorProcs = hostkit::HostReadDescriptorProcs();
    parameters.writeDescriptorProcs = hostkit::HostWriteDescriptorProcs();
    FilterRecord record{};
    record.descriptorParameters = &parameters;
    gFilterRecord = &record;
    ParameterSet block{};
    bool showDialog = false;
    ReadScriptDescriptor(block, showDialog);
    gFilterRecord = nullptr;
    hostkit::DisposeHostHandle(handle);
    return 0;
}
