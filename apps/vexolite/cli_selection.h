// The host's selection from --mask and the filter rectangle from --rect, set up for each file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli_options.h"
#include "files/image_files.h"
#include "hostkit/host_document.h"
#include "hostkit/host_session.h"

// A mask image turned into selection weights (255 selected, 0 not).
struct SelectionMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> weights;  // empty: no mask
};

// Reads a gray image (8-, 16-bit or float 0..1; alpha ignored) into selection weights; false
// with a one-line error naming the file otherwise.
bool ReadSelectionMask(const std::string &path, const ImageReadLimits &limits, SelectionMask &mask,
                       std::string &error);

// Gives `document` the mask as its selection and `options` the rectangle; false with `reason`
// (without the file name) when either does not fit the image.
bool ApplySelection(const SelectionOptions &selection, const SelectionMask &mask, hostkit::Document &document,
                    hostkit::HostOptions &options, std::string &reason);
