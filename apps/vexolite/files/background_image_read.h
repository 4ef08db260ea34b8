// An image file whose pixels are read on a thread of their own while the filter starts: the
// document takes its size, mode and profile from the file's header at once, and its pixels when
// the whole file has been decoded. `vexolite edit` opens the filter's dialog this way, so that
// the window does not wait for the file.
#pragma once

#include <string>
#include <thread>

#include "files/image_files.h"
#include "hostkit/host_document.h"

class BackgroundImageRead {
public:
    BackgroundImageRead() = default;
    ~BackgroundImageRead();  // waits for a read still under way
    BackgroundImageRead(const BackgroundImageRead &) = delete;
    BackgroundImageRead &operator=(const BackgroundImageRead &) = delete;

    // Shapes `doc` and `details` from the header of `path` and starts reading its pixels. False
    // when nothing was started: the format has no header to read first, the header is refused, or
    // the image is a float one (whose counts may need scaling, which needs every pixel before the
    // filter starts); the caller then reads the file whole, which says what is wrong.
    bool Start(const std::string &path, hostkit::Document &doc, ImageFileDetails &details,
               const ImageReadLimits &limits);
    // Whether Start started a read.
    bool started() const { return doc_ != nullptr; }
    // Waits for the read. Once it succeeded the pixels are in the document given to Start and
    // true is returned, every time (also when nothing was started); otherwise false, with
    // error() saying why. Called on the thread that owns the document (it moves the pixels in).
    bool Wait();
    // The read's one-line message, naming the file; empty while it did not fail.
    const std::string &error() const { return error_; }

private:
    hostkit::Document *doc_ = nullptr;
    ImageFileDetails *details_ = nullptr;
    std::string path_;
    std::thread thread_;
    // Filled by the thread; read only after it is joined.
    hostkit::Document loaded_;
    ImageFileDetails loadedDetails_;
    bool loadedOk_ = false;
    std::string loadError_;
    // Decided by the first Wait.
    bool waited_ = false;
    bool succeeded_ = false;
    std::string error_;
};
