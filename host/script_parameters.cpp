/*
 * Reads the host's scripting descriptor into a parameter block and writes the current parameters
 * back into a new descriptor. On the read side, ReadScriptParametersUI starts from a block of
 * default settings. ReadScriptDescriptor then opens a read token with the key list from
 * ScriptKeyTable, walks the keys with getKeyProc, converts each value through ReadValue and stores
 * it by identifier. It decides showDialog from how complete the descriptor was, from the host
 * program and from playInfo. On the write side, WriteScriptParameters snapshots the current set
 * and WriteScriptDescriptor puts every table row in table order, replacing the descriptor handle
 * held in the host's DescriptorParameters.
 */
#include "host/script_parameters.h"

#include <array>
#include <cstring>
#include <string_view>

#include "host/host_program_path.h"
#include "host/plugin_globals.h"
#include "host/script_keys.h"
#include "params/current_parameters.h"
#include "params/parameter_operations.h"
#include "runtime/debug_report.h"

namespace {

// Title of every user and debug report raised by this file.
constexpr const char *kTitleScripting = "Scripting Error";
// The key array passed to openReadDescriptorProc holds at most this many keys plus one zero slot
// that ends the list.
constexpr size_t kMostKeys = 127;

// Hosts that hand over descriptors the filter cannot rely on; their settings are not applied.
constexpr std::string_view kToleratedHostPaths[] = {
    "\\CorelDRAW Graphics Suite X6\\Programs\\CorelPP.exe",
    "\\PhotoImpact X3\\Iedit_.dat",
    "\\Corel PaintShop Pro X6 (64-bit)\\Corel PaintShop Pro.exe",
    "\\Corel PaintShop Pro X6\\Corel PaintShop Pro.exe",
};

// True when the host program path contains any of the listed fragments. It is consulted only after
// a descriptor turned out irregular or incomplete.
bool IsToleratedHost() {
    for (std::string_view path : kToleratedHostPaths)
        if (HostProgramPathContains(path)) return true;
    return false;
}

// Null when there is no filter record; otherwise the record's descriptorParameters pointer, which
// can itself be null.
DescriptorParameters *HostDescriptorParameters() {
    return gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
}

// Reads the value under the current key with the procedure for the row's type.
HostError ReadValue(const ReadDescriptorProcs &procs, ReadDescriptorToken token, const ScriptKey &row,
                    int16_t &field) {
    // Starts as a parameter error, so a row whose type matches none of the four branches reports
    // failure and leaves field unchanged.
    HostError result = kHostParamErr;
    if (row.type == kTypeFloat) {
        double value = 0;
        // The unit goes in as the row's unit and may be overwritten by the host procedure. It is
        // only a local, and the value is kept as it comes.
        HostUnit unit = row.unit;
        // A row with a unit asks for a unit float. In the hostkit procedures, GetUnitFloat accepts
        // only unit-float items, while GetFloat accepts both plain and unit floats.
        result = row.unit ? procs.getUnitFloatProc(token, &unit, &value) : procs.getFloatProc(token, &value);
        if (result == 0) field = FieldFromDouble(row, value);
    } else if (row.type == kTypeBoolean) {
        bool value = false;
        result = procs.getBooleanProc(token, &value);
        if (result == 0) field = FieldFromBoolean(value);
    } else if (row.type == kTypeInteger) {
        int32_t value = 0;
        result = procs.getIntegerProc(token, &value);
        if (result == 0) field = FieldFromInteger(value);
    } else if (row.type == kTypeEnumerated) {
        HostEnum value = 0;
        result = procs.getEnumeratedProc(token, &value);
        // Enumerated values go through the same 16-bit cut as integers.
        if (result == 0) field = FieldFromInteger(int32_t(value));
    }
    return result;
}

// Fills the host's error string as a length byte followed by at most 255 characters, with no
// terminator. It does nothing when there is no record or no error string buffer.
void SetHostErrorString(const char *text) {
    if (!gFilterRecord || !gFilterRecord->errorString) return;
    const size_t length = std::min<size_t>(std::strlen(text), 255);
    gFilterRecord->errorString[0] = uint8_t(length);
    std::memcpy(gFilterRecord->errorString + 1, text, length);
}

// A descriptor that did not hold exactly the fifteen keys.
void DecideOnIncompleteDescriptor(int keysRead, int16_t playInfo, bool &showDialog) {
    // The warning appears only when at least one key was read, so an empty descriptor raises none.
    if (keysRead > 0)
        REPORT_USER(MB_ICONWARNING_FLAG, "Incomplete Settings", "%s", kIncompleteSettingsText);
    // With display and don't-display the dialog is shown. With silent, the error string is set and
    // the dialog suppressed. Any other playInfo leaves showDialog as it came in.
    switch (playInfo) {
        case kPlayDisplay: showDialog = true; break;
        case kPlaySilent:
            SetHostErrorString(kIncompleteSettingsText);
            showDialog = false;
            break;
        case kPlayDontDisplay: showDialog = true; break;
        default: break;
    }
}

// Picks the put procedure from row.type. A row that is not boolean, float or enumerated falls
// through to putIntegerProc. A boolean is written as field != 0, so a field of 5 becomes true.
HostError PutValue(const WriteDescriptorProcs &procs, WriteDescriptorToken token, const ScriptKey &row,
                   int16_t field) {
    if (row.type == kTypeBoolean) return procs.putBooleanProc(token, row.key, field != 0);
    if (row.type == kTypeFloat) {
        // DoubleFromField turns the 16-bit field back into the descriptor's double, in degrees for
        // angle rows.
        const double value = DoubleFromField(row, field);
        return row.unit ? procs.putUnitFloatProc(token, row.key, row.unit, &value)
                        : procs.putFloatProc(token, row.key, &value);
    }
    if (row.type == kTypeEnumerated)
        return procs.putEnumeratedProc(token, row.key, row.enumerationType, HostEnum(field));
    return procs.putIntegerProc(token, row.key, field);
}

}  // namespace

// Missing keys keep their default values because the block starts from the default settings. The
// current parameters are overwritten only when ReadScriptDescriptor returns 0. Apart from a failed
// allocation, this function returns no error even when reading fails.
int16_t ReadScriptParametersUI(bool &showDialog) {
    ParameterSet *block = NewParameterRecord(kDefaultSettings);
    if (!block) {
        REPORT_DEBUG(kTitleScripting, "Could not get factory parameter block.");
        return kHostBadParameterErr;
    }
    // Keys the descriptor lacks keep their default values.
    if (HostDescriptorParameters() && ReadScriptDescriptor(*block, showDialog) == 0) {
        // The whole block is assigned, so every field of the current set is replaced, including
        // those the descriptor did not name. Without a current set nothing is applied.
        if (ParameterSet *current = CurrentParameters()) *current = *block;
    }
    // Reached on every path after a successful allocation, so the block is always released.
    FreeParameterRecord(block);
    return kHostNoErr;
}

int16_t ReadScriptDescriptor(ParameterSet &block, bool &showDialog) {
    DescriptorParameters *parameters = HostDescriptorParameters();
    const ReadDescriptorProcs *procs = parameters ? parameters->readDescriptorProcs : nullptr;
    // Without read procedures or a descriptor, showDialog is left as it came and nothing is
    // opened.
    if (!procs || !parameters->descriptor) return kHostInsufficientErr;

    const std::span<const ScriptKey> table = ScriptKeyTable();
    // Value-initialised, so the slot after the last copied key is 0. With fifteen rows, keys[15]
    // stays 0 and ends the list.
    std::array<HostKey, kMostKeys + 1> keys{};
    for (size_t i = 0; i < table.size() && i < kMostKeys; ++i) keys[i] = table[i].key;
    ReadDescriptorToken token = procs->openReadDescriptorProc(parameters->descriptor, keys.data());
    // A null token returns before anything needs closing.
    if (!token) return kHostInsufficientErr;

    int keysRead = 0;
    bool irregular = false;
    HostError lastResult = kHostNoErr;
    HostKey key = 0;
    HostType type = 0;
    int32_t flags = 0;
    // The round limit of table.size() + 10 ends the walk even if the host keeps handing out keys.
    // With fifteen rows, at most 25 keys are read.
    for (size_t round = 0; round < table.size() + 10 && procs->getKeyProc(token, &key, &type, &flags);
         ++round) {
        // Counted before the lookup, so unknown keys count toward keysRead as well.
        ++keysRead;
        const ScriptKey *row = FindScriptKey(key);
        int16_t field = 0;
        // An unknown key yields a parameter error without a read. lastResult keeps only the result
        // of the last key.
        lastResult = row ? ReadValue(*procs, token, *row, field) : HostError(kHostParamErr);
        // Each value that reads successfully is stored at once, so a descriptor that is irregular
        // overall can still change some fields of the block.
        if (row && lastResult == 0)
            SetParameterById(block, row->identifier, field);
        else
            irregular = true;
    }

    // Completeness rests only on the irregular flag and on the count matching the table size. When
    // it holds, every read returned 0, so lastResult is 0 and the caller applies the block.
    if (!irregular && keysRead == int(table.size())) {
        showDialog = parameters->playInfo == kPlayDisplay;
        procs->closeReadDescriptorProc(token);
        return lastResult;
    }
    // For the listed hosts, the dialog is shown and an error is returned, so
    // ReadScriptParametersUI applies none of the values read.
    if (IsToleratedHost()) {
        showDialog = true;
        procs->closeReadDescriptorProc(token);
        return kHostInsufficientErr;
    }
    // Any other host gets a return of 0, so the partly read block is applied, and
    // DecideOnIncompleteDescriptor decides the dialog.
    DecideOnIncompleteDescriptor(keysRead, parameters->playInfo, showDialog);
    // Each of the three exits after a successful open closes the token.
    procs->closeReadDescriptorProc(token);
    return kHostNoErr;
}

// Works on a snapshot copy of the current set and frees it on return. A not-implemented result
// from writing is turned into success.
int32_t WriteScriptParameters() {
    const ParameterSet *current = CurrentParameters();
    ParameterSet *snapshot = current ? NewParameterRecord(SnapshotOf(*current)) : nullptr;
    if (!snapshot) {
        REPORT_USER(MB_ICONERROR_FLAG, kTitleScripting, "Could not get current parameter block.");
        return kHostBadParameterErr;
    }
    // Without descriptor parameters, nothing is written and the insufficient error is returned.
    int32_t result = HostDescriptorParameters() ? WriteScriptDescriptor(*snapshot)
                                                : int32_t(kHostInsufficientErr);
    if (result == kScriptNotImplemented) result = kHostNoErr;
    FreeParameterRecord(snapshot);
    return result;
}

int32_t WriteScriptDescriptor(const ParameterSet &block) {
    DescriptorParameters *parameters = HostDescriptorParameters();
    const WriteDescriptorProcs *procs = parameters ? parameters->writeDescriptorProcs : nullptr;
    if (!procs) return kHostInsufficientErr;

    WriteDescriptorToken token = procs->openWriteDescriptorProc();
    for (const ScriptKey &row : ScriptKeyTable()) {
        // Only identifiers 1 to 16 other than 12 are written. Any other row aborts the whole write
        // with kScriptParameterError.
        const bool known = row.identifier >= 1 && row.identifier <= 16 && row.identifier != 12;
        const int32_t result =
            known ? int32_t(PutValue(*procs, token, row, GetParameterById(block, row.identifier)))
                  : kScriptParameterError;
        // The first failing row stops the loop, and the host's existing descriptor stays in place.
        if (result != 0) {
            REPORT_USER(MB_ICONERROR_FLAG, kTitleScripting,
                        "The Photoshop scripting parameters could not be saved.");
            return result;
        }
    }
    // The old handle is disposed only when both it and the handle procedures exist. The pointer is
    // cleared either way before the new handle is taken.
    if (parameters->descriptor && gFilterRecord->handleProcs)
        gFilterRecord->handleProcs->disposeProc(parameters->descriptor);
    parameters->descriptor = nullptr;
    HostHandle written = nullptr;
    // The handle produced by closing becomes the host's descriptor, even when it is null.
    procs->closeWriteDescriptorProc(token, &written);
    parameters->descriptor = written;
    return kHostNoErr;
}
