/*
 * Runs one filter against a Document through the filter record this session fills from the
 * document and its options. Call marks the session active so the static SessionCallbacks reach it,
 * hands the record to the filter entry, and flushes any output the filter left pending.
 * AdvanceState serves the input, output and mask areas the filter asks for: several planes are
 * handed over interleaved, and a single plane comes from a buffer holding every plane of that
 * rectangle. Output is decoded either into a working copy of the pixels or, in place, straight
 * into the document. CommitOutput later moves the working copy into the document within the filter
 * rectangle, blending with the selection when asked.
 */
#include "hostkit/host_session.h"

#include <algorithm>
#include <cstring>

#include "hostkit/host_handles.h"
#include "hostkit/host_suites.h"
#include "hostkit/sample_codec.h"

namespace hostkit {

// Plain callbacks of the filter record, forwarded to the active session.
struct SessionCallbacks {
    // Without an active session, such as a callback made outside Call or RunWithin, the filter
    // gets kHostParamErr.
    static HostError AdvanceState() {
        HostSession *session = ActiveSession();
        return session ? session->AdvanceState() : HostError(kHostParamErr);
    }
    // Every report is kept in progress_ before onProgress is told, so the whole sequence can be
    // read after the run.
    static void Progress(int32_t done, int32_t total) {
        HostSession *session = ActiveSession();
        if (!session) return;
        session->progress_.emplace_back(done, total);
        if (session->options_.onProgress) session->options_.onProgress(done, total);
    }
    static bool Abort() {
        HostSession *session = ActiveSession();
        // False when no session is active or no shouldAbort option is set.
        return session && session->options_.shouldAbort && session->options_.shouldAbort();
    }
};

namespace {

HostRect32 Rect32Of(const HostRect16 &r) { return {r.top, r.left, r.bottom, r.right}; }
// Each edge is clamped to the 16-bit range, so a right edge of 40000 becomes 32767; the unclamped
// rectangle reaches the filter only through the big-document data.
HostRect16 Rect16Of(const HostRect32 &r) {
    return {int16_t(std::clamp(r.top, -32768, 32767)), int16_t(std::clamp(r.left, -32768, 32767)),
            int16_t(std::clamp(r.bottom, -32768, 32767)),
            int16_t(std::clamp(r.right, -32768, 32767))};
}
// Zero or negative width or height counts as empty, e.g. left == right.
bool IsEmpty(const HostRect32 &r) { return r.right <= r.left || r.bottom <= r.top; }
bool Intersect(const HostRect32 &a, const HostRect32 &b) {
    // Strict comparisons: rectangles that only share an edge do not intersect.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// The smallest rectangle enclosing both; with no earlier value it is just b, which is how
// writtenOver_ starts growing.
HostRect32 Bounds(const std::optional<HostRect32> &a, const HostRect32 &b) {
    if (!a) return b;
    return {std::min(a->top, b.top), std::min(a->left, b.left), std::max(a->bottom, b.bottom),
            std::max(a->right, b.right)};
}

}  // namespace

HostState::HostState() = default;

HostState::~HostState() {
    DisposeHostHandle(parametersHandle);
    // The filter's data cell is kept as a host handle, so it is freed with the same call as the
    // parameters handle when the state ends.
    DisposeHostHandle(reinterpret_cast<HostHandle>(dataCell));
}

std::vector<uint8_t> HostState::HandleBytes(HostHandle handle) {
    if (!handle) return {};
    // Only the handle's logical size is copied, not the padding of its last 8-byte word; a null
    // handle gives no bytes.
    return {handle->bytes(), handle->bytes() + handle->size};
}

HostSession::HostSession(HostState &state, Document &document, HostOptions options)
    : state_(state), document_(document), options_(std::move(options)) {
    // Output goes straight into the document only when the option asks for it and no selection has
    // to be blended: either there is none or blending is off.
    inPlace_ = options_.outputInPlace && (document_.selection.empty() || !options_.commitBlendsSelection);
    if (!inPlace_) {
        // The copy needs the pixels: a read still under way is waited for here.
        if (options_.waitForPixels) pixelsArrived_ = options_.waitForPixels();
        // Copied in one block: PixelBytes' allocator would copy it byte by byte.
        working_.resize(document_.pixels.size());
        // The working copy starts as the whole document, so planes and areas the filter never
        // writes keep their values on commit.
        std::memcpy(working_.data(), document_.pixels.data(), working_.size());
    }
    // Rectangles are ordered top, left, bottom, right, so this covers the whole document.
    const HostRect32 whole{0, 0, document_.height, document_.width};
    const HostRect32 filter = options_.filterRect.value_or(whole);

    record_.serialNumber = 0;
    record_.abortProc = SessionCallbacks::Abort;
    record_.progressProc = SessionCallbacks::Progress;
    record_.parameters = state_.parametersHandle;
    record_.planes = int16_t(document_.planes());
    record_.filterRect = Rect16Of(filter);
    record_.maxSpace = options_.maxSpace;
    record_.haveMask = !document_.selection.empty();
    record_.advanceState = SessionCallbacks::AdvanceState;
    record_.handleProcs = HostHandleProcs();
    record_.platformData = &platform_;
    record_.imageMode = document_.imageMode;
    record_.inTileWidth = options_.tileWidth;
    record_.inTileHeight = options_.tileHeight;
    record_.inLayerPlanes = int16_t(document_.colorPlanes);
    record_.inTransparencyMask = document_.hasTransparency ? 1 : 0;
    // errorString() reads this buffer back with its first byte as the length of the text that
    // follows.
    record_.errorString = errorString_;
    record_.sSPBasic = options_.offerSuites ? HostBasicSuite() : nullptr;
    if (options_.offerBigDocument) {
        bigDocument_.filterRect32 = filter;
        record_.bigDocumentData = &bigDocument_;
    }
    if (!document_.iccProfile.empty()) {
        // The profile handle belongs to the session and is freed by its destructor.
        profileHandle_ = HandleFromBytes(document_.iccProfile);
        record_.iCCprofileData = profileHandle_;
        record_.iCCprofileSize = int32_t(document_.iccProfile.size());
    }
    description_ = {document_.width, document_.height, document_.bitDepth(), document_.imageMode};
    record_.documentInfo = &description_;
    if (options_.offerDescriptorParameters) {
        descriptorParameters_.descriptorParametersVersion = 1;
        descriptorParameters_.playInfo = options_.playInfo;
        descriptorParameters_.descriptor =
            options_.descriptor ? NewDescriptorHandle(*options_.descriptor) : nullptr;
        descriptorParameters_.readDescriptorProcs = HostReadDescriptorProcs();
        descriptorParameters_.writeDescriptorProcs = HostWriteDescriptorProcs();
        record_.descriptorParameters = &descriptorParameters_;
    }
    // An empty path is passed as null, not as an empty string.
    record_.hostProgramPath = options_.hostProgramPath.empty() ? nullptr
                                                               : options_.hostProgramPath.c_str();
}

HostSession::~HostSession() {
    // Only clears the active session if it is still this one, so destroying a session cannot unset
    // another.
    if (ActiveSession() == this) SetActiveSession(nullptr, nullptr);
    DisposeHostHandle(profileHandle_);
    DisposeHostHandle(descriptorParameters_.descriptor);
}

std::optional<ScriptDescriptor> HostSession::writtenDescriptor() const {
    ScriptDescriptor descriptor;
    // Gives nullopt whenever DescriptorFromHandle reports failure.
    if (!DescriptorFromHandle(descriptorParameters_.descriptor, descriptor)) return std::nullopt;
    return descriptor;
}

std::string HostSession::errorString() const {
    // A length byte followed by text: a buffer starting 3, 'b', 'a', 'd' reads as "bad".
    return std::string(reinterpret_cast<const char *>(errorString_ + 1), errorString_[0]);
}

int16_t HostSession::Call(FilterEntryProc entry, int16_t selector) {
    int16_t result = 0;
    SetActiveSession(this, &state_);
    // The parameters handle goes in before each call and is taken back after, as the filter may
    // replace it.
    record_.parameters = state_.parametersHandle;
    entry(selector, &record_, &state_.dataCell, &result);
    state_.parametersHandle = record_.parameters;
    // Flushing after every selector puts output from the last served area into the working copy or
    // document before the next selector or the commit.
    FlushPendingOutput();
    watchCursorSuspensions_ += WatchCursorSuspensionCount();
    SetActiveSession(nullptr, nullptr);
    return result;
}

// Lets host code drive filter-facing callbacks outside a selector call, with the same activation
// and output flush as Call.
void HostSession::RunWithin(const std::function<void()> &body) {
    SetActiveSession(this, &state_);
    body();
    FlushPendingOutput();
    SetActiveSession(nullptr, nullptr);
}

// Order is parameters (optional), prepare, start, continue rounds, finish, commit; any nonzero
// result stops the run and returns it, and nothing is committed.
int16_t HostSession::Run(FilterEntryProc entry, bool withParametersSelector) {
    if (withParametersSelector) {
        if (int16_t result = Call(entry, kFilterSelectorParameters)) return result;
    }
    if (int16_t result = Call(entry, kFilterSelectorPrepare)) return result;
    // A host without a user interface repeats the filter as a batch would: the filter's
    // one-byte data block (its show-dialog flag) is told not to open a dialog.
    if (!options_.interactive && state_.dataCell) {
        auto *data = reinterpret_cast<HostHandleRecord *>(state_.dataCell);
        // Only a data block of exactly one byte is changed; any other size is left alone.
        if (data->size == 1) data->bytes()[0] = 0;
    }
    if (int16_t result = Call(entry, kFilterSelectorStart)) return result;
    // Continue is called while the filter still asks for image areas.
    for (int round = 0; round < 1000; ++round) {
        if (int16_t result = Call(entry, kFilterSelectorContinue)) return result;
        if (IsEmpty(InRect()) && IsEmpty(OutRect()) && IsEmpty(MaskRect())) break;
    }
    if (int16_t result = Call(entry, kFilterSelectorFinish)) return result;
    CommitOutput();
    return 0;
}

HostRect32 HostSession::InRect() const {
    // 32-bit rectangles are read only when the big-document data was offered and the filter set
    // PluginUsing32BitCoordinates; otherwise the 16-bit record rectangles count.
    return bigDocument_.PluginUsing32BitCoordinates && record_.bigDocumentData ? bigDocument_.inRect32
                                                                               : Rect32Of(record_.inRect);
}
HostRect32 HostSession::OutRect() const {
    return bigDocument_.PluginUsing32BitCoordinates && record_.bigDocumentData ? bigDocument_.outRect32
                                                                               : Rect32Of(record_.outRect);
}
HostRect32 HostSession::MaskRect() const {
    return bigDocument_.PluginUsing32BitCoordinates && record_.bigDocumentData ? bigDocument_.maskRect32
                                                                               : Rect32Of(record_.maskRect);
}

HostError HostSession::AdvanceState() {
    ++advanceStateCalls_;
    // Because the count is raised first, failAdvanceStateCall 1 makes the first call return
    // failAdvanceStateWith, before any area is served.
    if (options_.failAdvanceStateCall == advanceStateCalls_) return options_.failAdvanceStateWith;
    // When the constructor did not wait (in-place output), pixels are waited for on the first
    // AdvanceState; if that wait fails, the filter gets kHostParamErr.
    if (options_.waitForPixels && !pixelsArrived_) {
        if (!options_.waitForPixels()) return kHostParamErr;
        pixelsArrived_ = true;
    }
    // Single planes of the same rectangle stay pending until the filter moves on.
    FlushInterleavedOutput();
    // Pointers are cleared first so an area the filter does not request stays null with zero row
    // bytes.
    record_.inData = record_.outData = record_.maskData = nullptr;
    record_.inRowBytes = record_.outRowBytes = record_.maskRowBytes = 0;
    // Short-circuit: a refused input leaves output and mask unserved.
    if (!ServeInput(InRect()) || !ServeOutput(OutRect()) || !ServeMask(MaskRect()))
        return kHostParamErr;
    return kHostNoErr;
}

namespace {

// A request is served only inside the document, for planes that exist.
bool ValidRequest(const Document &doc, const HostRect32 &rect, int lo, int hi) {
    // Planes are checked against the document's count: with 3 planes, lo 0 and hi 2 pass, hi 3
    // fails.
    return rect.left >= 0 && rect.top >= 0 && rect.right <= doc.width && rect.bottom <= doc.height &&
           lo >= 0 && hi >= lo && hi < doc.planes();
}

}  // namespace

bool HostSession::InputWasWrittenOver(const HostRect32 &rect) const {
    // In place, input that touches the area already overwritten is refused, since the document
    // there holds filter output; the area is a bounding box, so it can refuse pixels never
    // actually written.
    return inPlace_ && writtenOver_ && Intersect(*writtenOver_, rect);
}

bool HostSession::ServeInput(const HostRect32 &rect) {
    if (IsEmpty(rect)) return true;
    const int lo = record_.inLoPlane, hi = record_.inHiPlane;
    if (!ValidRequest(document_, rect, lo, hi) || InputWasWrittenOver(rect)) return false;
    // One-plane requests are served from the planar buffer of the whole rectangle.
    if (lo == hi) {
        ServeInputPlane(rect, lo);
        return true;
    }
    const int planes = hi - lo + 1;
    const size_t sample = size_t(document_.bytesPerSample);
    // E.g. a rectangle 10 pixels wide, 3 planes, 2-byte samples: 10 * 3 * 2 = 60 bytes a row.
    const size_t rowBytes = size_t(rect.right - rect.left) * planes * sample;
    inBuffer_.resize(rowBytes * size_t(rect.bottom - rect.top));
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        EncodeDocumentRow(document_.pixels.data() + size_t(y) * document_.rowBytes() +
                              size_t(rect.left) * document_.planes() * sample,
                          lo, hi, rect.right - rect.left,
                          inBuffer_.data() + size_t(y - rect.top) * rowBytes);
    record_.inData = inBuffer_.data();
    record_.inRowBytes = int32_t(rowBytes);
    return true;
}

bool HostSession::ServeOutput(const HostRect32 &rect) {
    if (IsEmpty(rect)) return true;
    const int lo = record_.outLoPlane, hi = record_.outHiPlane;
    if (!ValidRequest(document_, rect, lo, hi)) return false;
    if (lo == hi) {
        ServeOutputPlane(rect, lo);
        return true;
    }
    // Planes written earlier go to the working copy first, so that later writes win.
    FlushOutputPlanes();
    const int planes = hi - lo + 1;
    const size_t sample = size_t(document_.bytesPerSample);
    const size_t rowBytes = size_t(rect.right - rect.left) * planes * sample;
    outBuffer_.resize(rowBytes * size_t(rect.bottom - rect.top));
    // The filter declares that it writes every output sample itself ("don't copy source to
    // destination"), so the buffer is handed over without the source's values.
    record_.outData = outBuffer_.data();
    record_.outRowBytes = int32_t(rowBytes);
    // The area stays pending and is decoded on the next AdvanceState or at the end of the selector
    // call.
    pendingOut_ = rect;
    pendingOutLo_ = int16_t(lo);
    pendingOutHi_ = int16_t(hi);
    return true;
}

bool HostSession::ServeMask(const HostRect32 &rect) {
    // Without a selection, a mask request succeeds with null maskData.
    if (IsEmpty(rect) || document_.selection.empty()) return true;
    // Planes 0..0 only require the document to have a plane; the mask is one byte a pixel, a
    // selection row being width bytes long.
    if (!ValidRequest(document_, rect, 0, 0)) return false;
    const size_t width = size_t(rect.right - rect.left);
    maskBuffer_.resize(width * size_t(rect.bottom - rect.top));
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        std::memcpy(maskBuffer_.data() + size_t(y - rect.top) * width,
                    document_.selection.data() + size_t(y) * size_t(document_.width) + size_t(rect.left),
                    width);
    record_.maskData = maskBuffer_.data();
    record_.maskRowBytes = int32_t(width);
    return true;
}

namespace {

bool SameRect(const std::optional<HostRect32> &a, const HostRect32 &b) {
    return a && a->top == b.top && a->left == b.left && a->bottom == b.bottom && a->right == b.right;
}

size_t PlaneBytes(const HostRect32 &rect, int bytesPerSample) {
    return size_t(rect.right - rect.left) * size_t(rect.bottom - rect.top) * size_t(bytesPerSample);
}

// Row y (counted from the rectangle's top) of every plane in a buffer of whole planes.
void PlaneRows(uint8_t *planes, size_t planeBytes, size_t rowBytes, int count, int32_t y,
               uint8_t *rows[]) {
    for (int p = 0; p < count; ++p) rows[p] = planes + size_t(p) * planeBytes + size_t(y) * rowBytes;
}

}  // namespace

void HostSession::ServeInputPlane(const HostRect32 &rect, int plane) {
    const int sample = document_.bytesPerSample;
    const size_t planeBytes = PlaneBytes(rect, sample);
    const size_t rowBytes = size_t(rect.right - rect.left) * size_t(sample);
    // All planes of a rectangle are encoded once; later requests for other planes of the same
    // rectangle just point into that buffer.
    if (!SameRect(inPlanesRect_, rect)) {
        const int planes = document_.planes();
        inPlanes_.resize(planeBytes * size_t(planes));
        std::vector<uint8_t *> rows{size_t(planes), nullptr};
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            PlaneRows(inPlanes_.data(), planeBytes, rowBytes, planes, y - rect.top, rows.data());
            const uint8_t *documentRow = document_.pixels.data() + size_t(y) * document_.rowBytes() +
                                         size_t(rect.left) * size_t(planes) * size_t(sample);
            const int32_t width = rect.right - rect.left;
            switch (sample) {
                case 1: EncodeAllPlanes<uint8_t>(documentRow, planes, width, rows.data()); break;
                case 2: EncodeAllPlanes<uint16_t>(documentRow, planes, width, rows.data()); break;
                default: EncodeAllPlanes<float>(documentRow, planes, width, rows.data()); break;
            }
        }
        inPlanesRect_ = rect;
    }
    // E.g. plane 2 of a 4×3 rectangle with 1-byte samples: each plane is 12 bytes, so the data
    // starts at byte 24.
    record_.inData = inPlanes_.data() + size_t(plane) * planeBytes;
    record_.inRowBytes = int32_t(rowBytes);
}

void HostSession::ServeOutputPlane(const HostRect32 &rect, int plane) {
    // The filter declares that it writes every output sample itself ("don't copy source to
    // destination"), so the buffer is handed over without the source's values.
    if (!SameRect(outPlanesRect_, rect)) {
        // A new rectangle decodes the planes written for the previous one before their buffer is
        // reused.
        FlushOutputPlanes();
        outPlanes_.resize(PlaneBytes(rect, document_.bytesPerSample) * size_t(document_.planes()));
        outPlanesRect_ = rect;
    }
    // One bit per plane handed out, so the flush decodes only those planes.
    outPlanesWritten_ |= 1u << plane;
    record_.outData = outPlanes_.data() + size_t(plane) * PlaneBytes(rect, document_.bytesPerSample);
    record_.outRowBytes = int32_t(size_t(rect.right - rect.left) * size_t(document_.bytesPerSample));
}

void HostSession::FlushOutputPlanes() {
    if (!outPlanesRect_) return;
    const HostRect32 rect = *outPlanesRect_;
    const uint32_t written = outPlanesWritten_;
    // The pending state is cleared before decoding, so a second flush does nothing.
    outPlanesRect_.reset();
    outPlanesWritten_ = 0;
    const int planes = document_.planes();
    const int sample = document_.bytesPerSample;
    const size_t planeBytes = PlaneBytes(rect, sample);
    const size_t rowBytes = size_t(rect.right - rect.left) * size_t(sample);
    const int32_t width = rect.right - rect.left;
    // E.g. 3 planes are all written when the mask is (1 << 3) - 1 = 7.
    const bool everyPlane = written == (1u << planes) - 1;
    // The written-over area grows by the whole rectangle even when only some planes were written.
    if (inPlace_) writtenOver_ = Bounds(writtenOver_, rect);
    std::vector<uint8_t *> rows{size_t(planes), nullptr};
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        PlaneRows(outPlanes_.data(), planeBytes, rowBytes, planes, y - rect.top, rows.data());
        const size_t rowStart = size_t(y) * document_.rowBytes() + size_t(rect.left) * size_t(planes) * size_t(sample);
        const uint8_t *original = document_.pixels.data() + rowStart;
        uint8_t *working = DecodeTarget(rect, y);
        // With every plane written they are decoded together; otherwise each written plane is
        // decoded alone and the target keeps the others' values.
        if (everyPlane) {
            switch (sample) {
                case 1: DecodeAllPlanes<uint8_t>(rows.data(), original, working, planes, width); break;
                case 2: DecodeAllPlanes<uint16_t>(rows.data(), original, working, planes, width); break;
                default: DecodeAllPlanes<float>(rows.data(), original, working, planes, width); break;
            }
        } else {
            for (int p = 0; p < planes; ++p) {
                if (!(written & (1u << p))) continue;
                switch (sample) {
                    case 1: DecodeRow<uint8_t>(rows[size_t(p)], original, working, planes, p, p, width); break;
                    case 2: DecodeRow<uint16_t>(rows[size_t(p)], original, working, planes, p, p, width); break;
                    default: DecodeRow<float>(rows[size_t(p)], original, working, planes, p, p, width); break;
                }
            }
        }
        // Rows decoded into the row buffer are committed here; rows decoded in place are already
        // in the document.
        FinishDecodedRow(rect, y, working);
    }
}

void HostSession::FlushPendingOutput() {
    FlushOutputPlanes();
    FlushInterleavedOutput();
}

void HostSession::FlushInterleavedOutput() {
    if (!pendingOut_) return;
    const HostRect32 rect = *pendingOut_;
    pendingOut_.reset();
    if (inPlace_) writtenOver_ = Bounds(writtenOver_, rect);
    // The pending planes fix the filter's row size, while the document offset uses all its planes,
    // as the document stores every plane interleaved.
    const int planes = pendingOutHi_ - pendingOutLo_ + 1;
    const size_t sample = size_t(document_.bytesPerSample);
    const size_t rowBytes = size_t(rect.right - rect.left) * planes * sample;
    const size_t offset = size_t(rect.left) * document_.planes() * sample;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t *original = document_.pixels.data() + size_t(y) * document_.rowBytes() + offset;
        uint8_t *working = DecodeTarget(rect, y);
        const uint8_t *filterRow = outBuffer_.data() + size_t(y - rect.top) * rowBytes;
        const int32_t width = rect.right - rect.left;
        switch (document_.bytesPerSample) {
            case 1:
                DecodeRow<uint8_t>(filterRow, original, working, document_.planes(), pendingOutLo_, pendingOutHi_, width);
                break;
            case 2:
                DecodeRow<uint16_t>(filterRow, original, working, document_.planes(), pendingOutLo_, pendingOutHi_, width);
                break;
            default:
                DecodeRow<float>(filterRow, original, working, document_.planes(), pendingOutLo_, pendingOutHi_, width);
                break;
        }
        FinishDecodedRow(rect, y, working);
    }
}

// Where row y of an output rectangle is decoded: the working copy; in place, the document
// itself where the row lies inside the filter rectangle, else a row buffer holding the
// document's values, from which the part inside is taken.
uint8_t *HostSession::DecodeTarget(const HostRect32 &rect, int32_t y) {
    const size_t pixelBytes = size_t(document_.planes()) * size_t(document_.bytesPerSample);
    const size_t rowStart = size_t(y) * document_.rowBytes() + size_t(rect.left) * pixelBytes;
    if (!inPlace_) return working_.data() + rowStart;
    const HostRect32 commit = CommitRect();
    // The document is decoded into directly only when the row lies within the commit rectangle's
    // rows and the area lies within its columns; otherwise the row buffer is used and CommitSpan
    // keeps only the part inside.
    if (y >= commit.top && y < commit.bottom && rect.left >= commit.left && rect.right <= commit.right)
        return document_.pixels.data() + rowStart;
    const uint8_t *row = document_.pixels.data() + rowStart;
    // The buffer starts with the document's values, so planes the filter did not write keep them.
    rowBuffer_.assign(row, row + size_t(rect.right - rect.left) * pixelBytes);
    return rowBuffer_.data();
}

void HostSession::FinishDecodedRow(const HostRect32 &rect, int32_t y, const uint8_t *decoded) {
    // The decoded pointer tells which target DecodeTarget chose: only the row buffer still needs
    // copying into the document.
    if (inPlace_ && decoded == rowBuffer_.data()) CommitSpan(y, rect.left, rect.right, decoded);
}

void HostSession::EncodeDocumentRow(const uint8_t *documentRow, int lo, int hi, int32_t width,
                                    uint8_t *filterRow) const {
    switch (document_.bytesPerSample) {
        case 1: EncodeRow<uint8_t>(documentRow, document_.planes(), lo, hi, width, filterRow); break;
        case 2: EncodeRow<uint16_t>(documentRow, document_.planes(), lo, hi, width, filterRow); break;
        default: EncodeRow<float>(documentRow, document_.planes(), lo, hi, width, filterRow); break;
    }
}

HostRect32 HostSession::CommitRect() const {
    // Only the filter rectangle changes, even where the filter wrote beyond it.
    const HostRect32 rect = options_.filterRect.value_or(HostRect32{0, 0, document_.height, document_.width});
    // The filter rectangle is clipped to the document: {-5, 0, 120, 50} on a document 100 high
    // gives {0, 0, 100, 50}.
    return {std::max(rect.top, 0), std::max(rect.left, 0), std::min(rect.bottom, document_.height),
            std::min(rect.right, document_.width)};
}

// Columns left..right of row y, as the filter left them (`filtered` holds pixel `left`), into
// the document: inside the filter rectangle only; outside the selection the document keeps its
// pixels, and partial selection blends.
void HostSession::CommitSpan(int32_t y, int32_t left, int32_t right, const uint8_t *filtered) {
    const HostRect32 rect = CommitRect();
    const int32_t from = std::max(left, rect.left), to = std::min(right, rect.right);
    // Rows outside the commit rectangle and spans clipped to nothing change nothing.
    if (y < rect.top || y >= rect.bottom || from >= to) return;
    const size_t planes = size_t(document_.planes());
    const size_t sample = size_t(document_.bytesPerSample);
    const size_t pixelBytes = planes * sample;
    // E.g. left 5 and from 10 with 3 one-byte planes skip 15 bytes of the filtered row.
    filtered += size_t(from - left) * pixelBytes;
    const size_t rowPixel = size_t(y) * size_t(document_.width);
    uint8_t *target = document_.pixels.data() + (rowPixel + size_t(from)) * pixelBytes;
    // Without a selection, or with blending off, the filtered pixels replace the document's
    // outright.
    if (document_.selection.empty() || !options_.commitBlendsSelection) {
        std::memcpy(target, filtered, size_t(to - from) * pixelBytes);
        return;
    }
    // The selection is passed one byte a pixel, starting at the first committed column.
    BlendSelectedSpan(filtered, target, document_.selection.data() + rowPixel + size_t(from), to - from,
                      int(planes), document_.bytesPerSample);
}

void HostSession::CommitOutput() {
    // Output is flushed even in place, since pending output still has to reach the document.
    FlushPendingOutput();
    // A session commits once: after that its working copy is gone, and committing again would
    // hand the document an empty buffer. Output that went in place is in the document already.
    if (committed_ || inPlace_) return;
    committed_ = true;
    const HostRect32 rect = CommitRect();
    const bool everything = rect.top == 0 && rect.left == 0 && rect.bottom == document_.height && rect.right == document_.width;
    const bool blend = !document_.selection.empty() && options_.commitBlendsSelection;
    if (!blend && everything) {
        // When the whole document changes with no blending, swapping the buffers replaces every
        // pixel without a copy.
        document_.pixels.swap(working_);
        working_ = {};  // the session is over once its output is committed
        return;
    }
    const size_t pixelBytes = size_t(document_.planes()) * size_t(document_.bytesPerSample);
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        CommitSpan(y, rect.left, rect.right, working_.data() + (size_t(y) * size_t(document_.width) + size_t(rect.left)) * pixelBytes);
}

}  // namespace hostkit
