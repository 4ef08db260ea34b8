#include "files/background_image_read.h"

#include <utility>

namespace {

// Whether the full read gave the document the header promised: a file replaced between the two
// reads must not hand the filter pixels of another layout than the one it started on.
bool SameShape(const hostkit::Document &a, const hostkit::Document &b) {
    return a.width == b.width && a.height == b.height && a.imageMode == b.imageMode && a.colorPlanes == b.colorPlanes &&
           a.hasTransparency == b.hasTransparency && a.bytesPerSample == b.bytesPerSample && a.iccProfile == b.iccProfile;
}

}  // namespace

BackgroundImageRead::~BackgroundImageRead() {
    if (thread_.joinable()) thread_.join();
}

bool BackgroundImageRead::Start(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
                                const ImageReadLimits &limits) {
    hostkit::Document shaped;
    ImageFileDetails shapedDetails;
    if (!ReadImageFileHeader(path, shaped, shapedDetails, limits) || shaped.bytesPerSample == 4) return false;
    doc = std::move(shaped);
    details = shapedDetails;
    doc_ = &doc;
    details_ = &details;
    path_ = path;
    thread_ = std::thread([this, limits] { loadedOk_ = ReadImageFile(path_, loaded_, loadedDetails_, limits, loadError_); });
    return true;
}

bool BackgroundImageRead::Wait() {
    if (waited_) return succeeded_;
    waited_ = true;
    if (thread_.joinable()) thread_.join();
    if (!doc_) {
        succeeded_ = true;  // nothing was started: the document's pixels came another way
    } else if (!loadedOk_) {
        error_ = loadError_;
    } else if (!SameShape(loaded_, *doc_)) {
        error_ = path_ + ": the file changed while it was read";
    } else {
        doc_->pixels = std::move(loaded_.pixels);
        *details_ = loadedDetails_;
        succeeded_ = true;
    }
    loaded_ = {};
    return succeeded_;
}
