#include "files/document_layout.h"

#include <limits>
#include <new>

#include "hostkit/filter_abi.h"

namespace vexolite_files {

namespace {

// Larger images are refused before allocation rather than left to fail part-way.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 34;

}  // namespace

int16_t ModeOfLayout(int colorPlanes, int bytesPerSample)
{
    const bool gray = colorPlanes == 1;
    switch (bytesPerSample) {
    case 1: return gray ? plugInModeGrayScale : plugInModeRGBColor;
    case 2: return gray ? plugInModeGray16 : plugInModeRGB48;
    default: return gray ? plugInModeGray32 : plugInModeRGB96;
    }
}

bool ShapeDocument(hostkit::Document &doc, uint32_t width, uint32_t height, int colorPlanes,
                   bool transparency, int bytesPerSample, std::string &reason)
{
    const uint64_t planes = uint64_t(colorPlanes) + (transparency ? 1 : 0);
    const uint64_t bytes = uint64_t(width) * height * planes * uint64_t(bytesPerSample);
    if (width == 0 || height == 0) {
        reason = "the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        height > uint32_t(std::numeric_limits<int32_t>::max()) || bytes > kMaxPixelBytes) {
        reason = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    doc = hostkit::Document{};
    doc.width = int32_t(width);
    doc.height = int32_t(height);
    doc.colorPlanes = colorPlanes;
    doc.hasTransparency = transparency;
    doc.bytesPerSample = bytesPerSample;
    doc.imageMode = ModeOfLayout(colorPlanes, bytesPerSample);
    try {
        doc.pixels.assign(size_t(bytes), 0);
    } catch (const std::bad_alloc &) {
        reason = "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
        return false;
    }
    return true;
}

bool IsWritableDocument(const hostkit::Document &doc, std::string &reason)
{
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
    if (doc.pixels.size() != doc.rowBytes() * size_t(doc.height)) {
        reason = "the pixel buffer does not match the image size";
        return false;
    }
    return true;
}

}  // namespace vexolite_files
