// The descriptor procedures: a read token walks the items in order, a write token collects
// them; handles hold the items in a flat little-endian layout.
#include <cstring>
#include <new>

#include "hostkit/host_handles.h"
#include "hostkit/script_descriptor.h"

// State of one read token. The items are decoded from the handle when the token is opened. current
// stays null until the first GetKey, so every getter fails before then.
struct ReadDescriptorRecord {
    hostkit::ScriptDescriptor items;
    size_t next = 0;                            // the item getKeyProc hands out next
    const hostkit::DescriptorItem *current = nullptr;
};

struct WriteDescriptorRecord {
    hostkit::ScriptDescriptor items;
};

namespace hostkit {
namespace {

// Each item is 24 bytes: four 32-bit words, then the double as two words, low word first. A handle
// holds a 4-byte count followed by the items.
constexpr size_t kItemBytes = 4 * 4 + 8;  // key, type, unit, integer, number

void PutWord(std::vector<uint8_t> &bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}
uint32_t TakeWord(const uint8_t *at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The key list is ignored. Null is returned if allocation fails or the handle cannot be decoded.
ReadDescriptorToken OpenRead(HostHandle descriptor, const HostKey *) {
    auto *token = new (std::nothrow) ReadDescriptorRecord;
    if (token && !DescriptorFromHandle(descriptor, token->items)) {
        delete token;
        return nullptr;
    }
    return token;
}

HostError CloseRead(ReadDescriptorToken token) {
    delete token;
    return kHostNoErr;
}

// Items come out in stored order, and false is returned once all have been handed out. flags is
// always 0. current points into items, which is not changed after opening.
bool GetKey(ReadDescriptorToken token, HostKey *key, HostType *type, int32_t *flags) {
    if (!token || token->next >= token->items.size()) return false;
    token->current = &token->items[token->next++];
    if (key) *key = token->current->key;
    if (type) *type = token->current->type;
    if (flags) *flags = 0;
    return true;
}

// The current item when it has one of the two types.
const DescriptorItem *Current(ReadDescriptorToken token, HostType type, HostType other = 0) {
    // With other left at 0, only the single given type is accepted.
    if (!token || !token->current) return nullptr;
    const HostType have = token->current->type;
    return have == type || (other && have == other) ? token->current : nullptr;
}

HostError GetInteger(ReadDescriptorToken token, int32_t *value) {
    const DescriptorItem *item = Current(token, kDescriptorInteger);
    if (!item || !value) return kHostParamErr;
    *value = item->integer;
    return kHostNoErr;
}
HostError GetFloat(ReadDescriptorToken token, double *value) {
    // Unit floats are also accepted here, and their unit is dropped.
    const DescriptorItem *item = Current(token, kDescriptorFloat, kDescriptorUnitFloat);
    if (!item || !value) return kHostParamErr;
    *value = item->number;
    return kHostNoErr;
}
HostError GetUnitFloat(ReadDescriptorToken token, HostUnit *unit, double *value) {
    const DescriptorItem *item = Current(token, kDescriptorUnitFloat);
    if (!item || !value) return kHostParamErr;
    if (unit) *unit = item->unit;
    *value = item->number;
    return kHostNoErr;
}
// Any non-zero integer reads as true.
HostError GetBoolean(ReadDescriptorToken token, bool *value) {
    const DescriptorItem *item = Current(token, kDescriptorBoolean);
    if (!item || !value) return kHostParamErr;
    *value = item->integer != 0;
    return kHostNoErr;
}
HostError GetEnumerated(ReadDescriptorToken token, HostEnum *value) {
    const DescriptorItem *item = Current(token, kDescriptorEnumerated);
    if (!item || !value) return kHostParamErr;
    *value = HostEnum(item->integer);
    return kHostNoErr;
}

// Null if allocation fails.
WriteDescriptorToken OpenWrite() { return new (std::nothrow) WriteDescriptorRecord; }

// The token is deleted whether or not a handle was made. When the caller gives no place for the
// handle, it is disposed. A null handle is reported as out of memory.
HostError CloseWrite(WriteDescriptorToken token, HostHandle *newDescriptor) {
    if (!token) return kHostParamErr;
    HostHandle handle = NewDescriptorHandle(token->items);
    delete token;
    if (newDescriptor) *newDescriptor = handle;
    else DisposeHostHandle(handle);
    return handle ? HostError(kHostNoErr) : HostError(kHostMemFullErr);
}

// Items are appended in call order, and repeated keys are kept, so the descriptor lists items
// exactly as they were put.
HostError Put(WriteDescriptorToken token, const DescriptorItem &item) {
    if (!token) return kHostParamErr;
    token->items.push_back(item);
    return kHostNoErr;
}
HostError PutInteger(WriteDescriptorToken token, HostKey key, int32_t value) {
    return Put(token, {key, kDescriptorInteger, 0, value, 0});
}
HostError PutFloat(WriteDescriptorToken token, HostKey key, const double *value) {
    return value ? Put(token, {key, kDescriptorFloat, 0, 0, *value}) : HostError(kHostParamErr);
}
HostError PutUnitFloat(WriteDescriptorToken token, HostKey key, HostUnit unit, const double *value) {
    return value ? Put(token, {key, kDescriptorUnitFloat, unit, 0, *value}) : HostError(kHostParamErr);
}
HostError PutBoolean(WriteDescriptorToken token, HostKey key, bool value) {
    return Put(token, {key, kDescriptorBoolean, 0, value ? 1 : 0, 0});
}
// The enumeration type is stored in the unit slot of the item.
HostError PutEnumerated(WriteDescriptorToken token, HostKey key, HostType type, HostEnum value) {
    return Put(token, {key, kDescriptorEnumerated, type, int32_t(value), 0});
}

}  // namespace

HostHandle NewDescriptorHandle(const ScriptDescriptor &descriptor) {
    std::vector<uint8_t> bytes;
    PutWord(bytes, uint32_t(descriptor.size()));
    for (const DescriptorItem &item : descriptor) {
        PutWord(bytes, item.key);
        PutWord(bytes, item.type);
        PutWord(bytes, item.unit);
        PutWord(bytes, uint32_t(item.integer));
        uint64_t bits;
        // The double's bit pattern is copied, not its value converted.
        std::memcpy(&bits, &item.number, sizeof bits);
        PutWord(bytes, uint32_t(bits));
        PutWord(bytes, uint32_t(bits >> 32));
    }
    return HandleFromBytes(bytes);
}

bool DescriptorFromHandle(HostHandle handle, ScriptDescriptor &descriptor) {
    descriptor.clear();
    // The output is cleared first, so a failure leaves it empty.
    if (!handle || handle->size < 4) return false;
    const uint8_t *bytes = handle->bytes();
    const uint32_t count = TakeWord(bytes);
    // Comparing by division avoids overflow. A 52-byte handle has room for (52 - 4) / 24 = 2
    // items, so a count of 3 is refused. Bytes beyond the counted items are ignored.
    if ((size_t(handle->size) - 4) / kItemBytes < count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *at = bytes + 4 + i * kItemBytes;
        DescriptorItem item;
        item.key = TakeWord(at);
        item.type = TakeWord(at + 4);
        item.unit = TakeWord(at + 8);
        item.integer = int32_t(TakeWord(at + 12));
        const uint64_t bits = uint64_t(TakeWord(at + 16)) | uint64_t(TakeWord(at + 20)) << 32;
        std::memcpy(&item.number, &bits, sizeof bits);
        descriptor.push_back(item);
    }
    return true;
}

// One static table shared by every caller, returned at the same address each time.
ReadDescriptorProcs *HostReadDescriptorProcs() {
    static ReadDescriptorProcs procs = {1,         8,        OpenRead,     CloseRead,  GetKey,
                                        GetInteger, GetFloat, GetUnitFloat, GetBoolean, GetEnumerated};
    return &procs;
}

WriteDescriptorProcs *HostWriteDescriptorProcs() {
    static WriteDescriptorProcs procs = {1,        7,          OpenWrite,   CloseWrite,
                                         PutInteger, PutFloat, PutUnitFloat, PutBoolean, PutEnumerated};
    return &procs;
}

// Highest byte first, the inverse of FourCharFromText.
std::string FourCharText(uint32_t code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

bool FourCharFromText(const std::string &text, uint32_t &code) {
    // Anything other than exactly four characters fails and leaves code unchanged.
    if (text.size() != 4) return false;
    code = uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
    return true;
}

}  // namespace hostkit
