#include "files/document_layout.h"

#include <algorithm>
#include <limits>
#include <new>

#include "files/memory_budget.h"
#include "hostkit/filter_abi.h"

namespace vexolite_files {

namespace {

// Larger images are refused before allocation rather than left to fail part-way.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 34;

std::string NoMemoryFor(const hostkit::Document &doc)
{
    return "not enough memory for a " + std::to_string(doc.width) + " x " + std::to_string(doc.height) + " image";
}

}  // namespace

int16_t ModeOfLayout(int colorPlanes, int bytesPerSample)
{
    const bool gray = colorPlanes == 1;
    switch (bytesPerSample) {
    case 1: return gray ? plugInModeGrayScale : plugInModeRGBColor;
    case 2: return gray ? plugInModeGray16 : plugInModeRGB48;
    // Any sample size other than 1 or 2 lands here, so 4-byte float samples and any unexpected
    // size both map to the 32-bit modes.
    default: return gray ? plugInModeGray32 : plugInModeRGB96;
    }
}

bool ShapeDocument(hostkit::Document &doc, uint32_t width, uint32_t height, int colorPlanes,
                   bool transparency, int bytesPerSample, const ImageReadLimits &limits, std::string &reason)
{
    // The transparency plane counts toward the bytes but not toward colorPlanes; the product is
    // taken in 64 bits so that a 32-bit width times height does not wrap.
    const uint64_t planes = uint64_t(colorPlanes) + (transparency ? 1 : 0);
    const uint64_t bytes = uint64_t(width) * height * planes * uint64_t(bytesPerSample);
    // The checks run cheapest first: empty, then the filter's per-side limit, then the int32 and
    // 16 GiB caps, and only then the memory budget. For example, 100000 x 100000 RGB at 2 bytes is
    // 6e10 bytes, above 2^34 (about 1.7e10), and is refused here if maxSide lets it through.
    if (width == 0 || height == 0) {
        reason = "the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (int64_t(width) > limits.maxSide || int64_t(height) > limits.maxSide) {
        reason = "the image is too large for the filter (" + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels; at most " + std::to_string(limits.maxSide) + " per side)";
        return false;
    }
    if (width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        height > uint32_t(std::numeric_limits<int32_t>::max()) || bytes > kMaxPixelBytes) {
        reason = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (!FitsMemoryBudget(width, height, colorPlanes, transparency, bytesPerSample, limits.availableMemory, reason,
                          limits.memoryLimited))
        return false;
    // The document is reset only after every check passes, so a refused shape leaves the caller's
    // document as it was; on success its pixel buffer is empty.
    doc = hostkit::Document{};
    doc.width = int32_t(width);
    doc.height = int32_t(height);
    doc.colorPlanes = colorPlanes;
    doc.hasTransparency = transparency;
    doc.bytesPerSample = bytesPerSample;
    doc.imageMode = ModeOfLayout(colorPlanes, bytesPerSample);
    return true;
}

bool GrowToRows(hostkit::Document &doc, uint64_t rows, std::string &reason)
{
    const uint64_t height = uint64_t(doc.height);
    // Rows are capped at the height, so asking past the end gives the whole image and no more:
    // with height 100, rowBytes 3000 and rows 150, needed is 300000.
    const size_t needed = size_t(std::min(rows, height) * doc.rowBytes());
    if (doc.pixels.size() >= needed) return true;
    try {
        // Geometric growth keeps the copies few; never beyond the whole image.
        if (needed > doc.pixels.capacity())
            doc.pixels.reserve(std::min(std::max(needed, doc.pixels.capacity() * 2), size_t(height * doc.rowBytes())));
        doc.pixels.resize(needed);
    } catch (const std::bad_alloc &) {
        reason = NoMemoryFor(doc);
        return false;
    }
    return true;
}

bool ReserveWholeImage(hostkit::Document &doc, uint64_t storedBytes, uint64_t largestRatio, std::string &reason)
{
    const uint64_t whole = uint64_t(doc.height) * doc.rowBytes();
    // Stored data that could decode to more than whole/ratio bytes reserves everything at once.
    // With whole 1032000000 and ratio 1032 the threshold is 1000000: 2 MB stored reserves, 500 KB
    // grows row by row.
    if (storedBytes > whole / largestRatio) {
        try {
            doc.pixels.reserve(size_t(whole));
        } catch (const std::bad_alloc &) {
            reason = NoMemoryFor(doc);
            return false;
        }
    }
    return true;
}

bool IsWritableDocument(const hostkit::Document &doc, std::string &reason)
{
    if (!IsWritableLayout(doc, reason)) return false;
    // A buffer still being grown by a reader is shorter than rowBytes x height and is refused, so
    // an unfinished read is never written.
    if (doc.pixels.size() != doc.rowBytes() * size_t(doc.height)) {
        reason = "the pixel buffer does not match the image size";
        return false;
    }
    return true;
}

bool IsWritableLayout(const hostkit::Document &doc, std::string &reason)
{
    // colorPlanes excludes the transparency plane, so gray or RGB with alpha also passes this
    // check.
    if (doc.colorPlanes != 1 && doc.colorPlanes != 3) {
        reason = "only gray and RGB images can be written (" + std::to_string(doc.colorPlanes) + " colour planes)";
        return false;
    }
    if (doc.bytesPerSample != 1 && doc.bytesPerSample != 2 && doc.bytesPerSample != 4) {
        reason = "unsupported sample size of " + std::to_string(doc.bytesPerSample) + " bytes";
        return false;
    }
    if (doc.width <= 0 || doc.height <= 0) {
        reason = "the image is empty";
        return false;
    }
    return true;
}

}  // namespace vexolite_files
