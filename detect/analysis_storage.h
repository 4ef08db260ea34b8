// Laying out the analysis image's storage after the image that fills it, and copying rows of
// that image into it.
#pragma once

#include <cstdint>
#include <functional>

#include "detect/analysis_image.h"

// Sizes the analysis image over rect for pixels read from images like `model` (same mode and
// decode table): codes for 8- and 16-bit modes, words otherwise, one channel for gray modes.
// False (and the run's result kHostMemFullErr, -108) when the memory could not be had.
bool AllocateAnalysisStorage(const Image &model, const ImageRect &rect, AnalysisImage *analysis);

// True when the analysis image can read the source's own buffer: 8- and 16-bit modes.
bool CanReadSourcePixels(const Image &source);
// Lays the analysis image over the whole of the source's own pixels, read as codes of `model`
// (an image of the source's mode in the space those codes already are in): only the mask, the
// row peaks and the decode table are allocated. The source must outlive the analysis image and
// stay unchanged. False (and kHostMemFullErr) when the memory could not be had.
bool ReadSourcePixels(const Image &source, const Image &model, AnalysisImage *analysis);

// Stores `rows` rows of `from`, starting at its row `fromTop`, as the analysis image's rows from
// `top`, over the analysis image's columns: colour (unless the analysis image reads `from`'s own
// pixels), the mask byte the image's accessor gives (zero where the pixel is transparent) and
// the rows' peaks. Separate rows may be stored by separate threads at once. `visit`, when
// given, is called with each row of `from` just before that row is read.
using SourceRowVisitor = std::function<void(int32_t)>;
void StoreAnalysisRows(const Image &from, int32_t fromTop, int32_t top, int32_t rows,
                       AnalysisImage *analysis, const SourceRowVisitor &visit = {});

void ReleaseAnalysisStorage(AnalysisImage *analysis);
