// The host side of the filter interface over a document held in memory: what an image editor
// does when it runs a filter. It serves tiles and single planes through advanceState, keeps the
// handles and stores that survive between invocations, reports progress, and commits the
// filter's output to the document only when the filter completed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/filter_abi.h"
#include "hostkit/host_document.h"
#include "hostkit/script_descriptor.h"
#include "hostkit/script_terminology.h"

namespace hostkit {

// What the host keeps between invocations of a filter: the parameters and data handles and the
// descriptor registry.
class HostState {
public:
    HostState();
    ~HostState();
    HostState(const HostState &) = delete;
    HostState &operator=(const HostState &) = delete;

    HostHandle parametersHandle = nullptr;
    intptr_t dataCell = 0;

    // Registered descriptors: registry key -> (data key -> bytes); persistent entries marked.
    struct RegistryEntry {
        std::map<HostKey, std::vector<uint8_t>> values;
        bool persistent = false;
    };
    std::map<std::string, RegistryEntry> registry;

    // The descriptor the filter wrote at its last Finish, which a host that records actions
    // keeps; empty before the first run.
    ScriptDescriptor lastDescriptor;

    // A host's own configuration file with the persistent registry entries and the last
    // descriptor, so that they survive between runs of the host. Loading a missing file leaves
    // the state empty and succeeds; a damaged file fails and leaves the state unchanged.
    bool LoadFromFile(const std::string &path, std::string &error);
    bool SaveToFile(const std::string &path, std::string &error) const;

    // The bytes behind a handle (empty when null).
    static std::vector<uint8_t> HandleBytes(HostHandle handle);
};

struct HostOptions {
    int16_t tileWidth = 512;   // 0 lets the filter choose
    int16_t tileHeight = 512;
    bool offerBigDocument = true;
    bool offerSuites = true;
    std::optional<HostRect32> filterRect;  // default: the whole document
    // The commit blends the filter's output by the selection; a host that applies the selection
    // itself when it takes the result over (GIMP merging a shadow buffer) turns this off, so
    // that partly selected pixels are not blended twice.
    bool commitBlendsSelection = true;
    // The filter's output goes into the document (inside the filter rectangle) as soon as the
    // filter moves on from it, instead of into a working copy of the whole document: for a host
    // that drops the document when the filter fails, as the command line does, since a run that
    // fails leaves it partly written. Input the filter asks for where it has already written is
    // refused (the document no longer holds it), and a 16-bit sample written twice is decoded
    // against the first write. A selection that blends still takes the working copy.
    bool outputInPlace = false;
    int32_t maxSpace = 1 << 30;
    std::string hostProgramPath;           // empty: the running program
    std::function<void(int32_t done, int32_t total)> onProgress;
    std::function<bool()> shouldAbort;
    // The document's pixels are still being read (a host that opens the filter while it reads
    // the file): advanceState calls this, on the calling thread, before it serves anything. It
    // returns once the pixels are all in the document, true, or false when they never will be
    // (the read failed); advanceState then fails. It gives the same answer every time it is
    // called. A session that keeps a working copy waits at its start instead. Empty: the pixels
    // are there from the start.
    std::function<bool()> waitForPixels;
    // Fails advanceState with this error on the given call (1-based), for hosts that refuse.
    int failAdvanceStateCall = 0;
    HostError failAdvanceStateWith = kHostParamErr;
    // Scripting: the record offers descriptor parameters unless told not to; a descriptor
    // given here is played to the filter with playInfo.
    bool offerDescriptorParameters = true;
    std::optional<ScriptDescriptor> descriptor;
    int16_t playInfo = kPlayDontDisplay;
    // A host that can show the filter's dialog; otherwise the filter's show-dialog flag is
    // cleared before Start, as for a repeated filter (descriptors with playInfo 1 still ask).
    bool interactive = false;
};

// A loaded filter module.
class FilterModule {
public:
    // Loads the module and finds its entry point through the property list.
    bool Load(const std::string &path, std::string &error);
    ~FilterModule();
    FilterEntryProc entry() const { return entry_; }
    const std::vector<uint8_t> &pipl() const { return pipl_; }
    // Whether the property list accepts the host mode.
    bool AcceptsMode(int16_t imageMode) const;
    // The scripting terminology (empty for a module without one) and the limits the module
    // exports for its scripted settings (empty when it exports none).
    const ScriptTerminology &terminology() const { return terminology_; }
    const std::vector<ScriptParameterLimits> &parameterLimits() const { return limits_; }

private:
    bool LoadTerminology(const std::string &path, std::string &error);

    void *library_ = nullptr;
    FilterEntryProc entry_ = nullptr;
    std::vector<uint8_t> pipl_;
    ScriptTerminology terminology_;
    std::vector<ScriptParameterLimits> limits_;
    uint16_t modes_ = 0;
};

// One property of a property list.
struct PiplProperty {
    HostKey vendor;
    HostKey key;
    std::vector<uint8_t> data;
};
bool ParsePipl(const std::vector<uint8_t> &bytes, std::vector<PiplProperty> &properties);
// The largest image side the module accepts (its property list's 'ms32'); INT32_MAX without one.
int64_t ModuleSideLimit(const FilterModule &module);

// One invocation of a filter on a document. Only one session is active at a time.
class HostSession {
public:
    HostSession(HostState &state, Document &document, HostOptions options = {});
    ~HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Calls one selector and returns the result the filter left.
    int16_t Call(FilterEntryProc entry, int16_t selector);
    // The host's usual run: Prepare, Start, Continue while wanted, Finish (Parameters first when
    // asked). The document changes only when every call ended with 0.
    int16_t Run(FilterEntryProc entry, bool withParametersSelector = false);

    // Runs code as if inside a filter call: advanceState and the suites answer meanwhile.
    void RunWithin(const std::function<void()> &body);

    FilterRecord &record() { return record_; }
    int advanceStateCalls() const { return advanceStateCalls_; }
    int watchCursorSuspensions() const { return watchCursorSuspensions_; }
    // Progress pairs the filter reported.
    const std::vector<std::pair<int32_t, int32_t>> &progress() const { return progress_; }
    void CommitOutput();
    // The descriptor the filter left in the descriptor parameters (written at Finish).
    std::optional<ScriptDescriptor> writtenDescriptor() const;
    // The host's error string as the filter left it (empty when none).
    std::string errorString() const;

private:
    friend struct SessionCallbacks;
    HostError AdvanceState();
    void FlushPendingOutput();
    void FlushInterleavedOutput();
    bool ServeInput(const HostRect32 &rect);
    bool ServeOutput(const HostRect32 &rect);
    void ServeInputPlane(const HostRect32 &rect, int plane);
    void ServeOutputPlane(const HostRect32 &rect, int plane);
    void FlushOutputPlanes();
    bool ServeMask(const HostRect32 &rect);
    void EncodeDocumentRow(const uint8_t *documentRow, int lo, int hi, int32_t width,
                           uint8_t *filterRow) const;
    bool InputWasWrittenOver(const HostRect32 &rect) const;
    uint8_t *DecodeTarget(const HostRect32 &rect, int32_t y);
    void FinishDecodedRow(const HostRect32 &rect, int32_t y, const uint8_t *decoded);
    void CommitSpan(int32_t y, int32_t left, int32_t right, const uint8_t *filtered);
    HostRect32 CommitRect() const;
    HostRect32 InRect() const;
    HostRect32 OutRect() const;
    HostRect32 MaskRect() const;

    HostState &state_;
    Document &document_;
    HostOptions options_;
    FilterRecord record_{};
    BigDocumentData bigDocument_{};
    PlatformData platform_{};
    DocumentDescription description_{};
    unsigned char errorString_[256]{};
    DescriptorParameters descriptorParameters_{};
    HostHandle profileHandle_ = nullptr;
    // The document's pixels as the filter left them: a copy of the document made at the
    // session's start, so that every sample the filter does not write keeps its value. Empty
    // when the output goes in place; then a row reaching past the filter rectangle passes
    // through rowBuffer_, and writtenOver_ bounds what the filter has written.
    bool inPlace_ = false;
    PixelBytes working_;
    std::vector<uint8_t> rowBuffer_;
    std::optional<HostRect32> writtenOver_;
    bool committed_ = false;
    bool pixelsArrived_ = false;  // waitForPixels has returned true
    // Growing these clears nothing: input and mask are filled here, and the filter declares
    // that it writes every output sample itself.
    PixelBytes inBuffer_, outBuffer_, maskBuffer_;
    std::optional<HostRect32> pendingOut_;
    int16_t pendingOutLo_ = 0, pendingOutHi_ = 0;
    // Filters ask for one plane per call, every plane of a rectangle in turn: the planes of
    // the last input rectangle are encoded together on its first request, and the planes the
    // filter writes for one output rectangle are decoded together once it moves on. Plane p
    // of a rectangle starts at p x (its width x height x sample size).
    PixelBytes inPlanes_, outPlanes_;
    std::optional<HostRect32> inPlanesRect_, outPlanesRect_;
    uint32_t outPlanesWritten_ = 0;  // one bit per plane
    int advanceStateCalls_ = 0;
    int watchCursorSuspensions_ = 0;
    std::vector<std::pair<int32_t, int32_t>> progress_;
};

}  // namespace hostkit
