/*
 * Turns a gray mask image into one 0..255 weight per pixel, then checks the mask and a filter
 * rectangle against each image before handing them to the host. ReadSelectionMask runs once per
 * mask file. ApplySelection runs per document: it copies the weights into the document's selection
 * and the rectangle into the host options, and refuses either one when it does not fit.
 */
#include "cli_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/image_files.h"

namespace {

// Scales one sample to 0..255. Eight-bit samples are used as they are. Sixteen-bit samples round
// to nearest: 32768 gives (32768*255+32767)/65535 = 128. Anything else is read as a 4-byte float
// clamped to 0..1, so 0.5 gives lround(127.5) = 128.
uint8_t WeightOfSample(const uint8_t *sample, int bytesPerSample) {
    if (bytesPerSample == 1) return *sample;
    if (bytesPerSample == 2) {
        uint16_t value;
        std::memcpy(&value, sample, 2);
        return uint8_t((uint32_t(value) * 255 + 32767) / 65535);
    }
    float value;
    std::memcpy(&value, sample, 4);
    if (!(value > 0)) return 0;  // NaN too
    return uint8_t(std::lround(std::min(value, 1.0f) * 255.0f));
}

std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool ReadSelectionMask(const std::string &path, const ImageReadLimits &limits, SelectionMask &mask,
                       std::string &error) {
    hostkit::Document image;
    ImageFileDetails details;
    if (!ReadImageFile(path, image, details, limits, error)) {
        error = "mask " + error;
        return false;
    }
    if (image.colorPlanes != 1) {
        error = "mask " + path + ": the mask must be a gray image";
        return false;
    }
    mask.width = image.width;
    mask.height = image.height;
    mask.weights.resize(size_t(image.width) * size_t(image.height));
    // Only the first sample of each pixel is read: with gray plus alpha the step spans both
    // planes, so alpha is skipped.
    const size_t step = size_t(image.planes()) * size_t(image.bytesPerSample);
    for (size_t pixel = 0; pixel < mask.weights.size(); ++pixel)
        mask.weights[pixel] = WeightOfSample(image.pixels.data() + pixel * step, image.bytesPerSample);
    return true;
}

bool ApplySelection(const SelectionOptions &selection, const SelectionMask &mask, hostkit::Document &document,
                    hostkit::HostOptions &options, std::string &reason) {
    // Empty weights mean no mask, and the document's selection stays as it was. A size mismatch
    // returns before the rectangle is looked at, so `options` is left unchanged.
    if (!mask.weights.empty()) {
        if (mask.width != document.width || mask.height != document.height) {
            reason = "the mask is " + SizeText(mask.width, mask.height) + " pixels, the image " +
                     SizeText(document.width, document.height);
            return false;
        }
        document.selection = mask.weights;
    }
    if (selection.rect) {
        const HostRect32 &rect = *selection.rect;
        if (rect.right > document.width || rect.bottom > document.height) {
            // The rectangle is shown as left,top,width,height: left 10 and right 110 give a width
            // of 100.
            reason = "the rectangle " + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                     std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top) +
                     " reaches outside the " + SizeText(document.width, document.height) + " image";
            return false;
        }
        options.filterRect = rect;
    }
    return true;
}
