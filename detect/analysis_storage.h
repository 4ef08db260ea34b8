// Laying out the analysis image's storage after the image that fills it, and copying rows of
// that image into it.
#pragma once

#include <cstdint>

#include "detect/analysis_image.h"

// Sizes the analysis image over rect for pixels read from images like `model` (same mode and
// decode table): codes for 8- and 16-bit modes, words otherwise, one channel for gray modes.
// False (and the run's result kHostMemFullErr, -108) when the memory could not be had.
bool AllocateAnalysisStorage(const Image &model, const ImageRect &rect, AnalysisImage *analysis);

// Stores `rows` rows of `from`, starting at its row `fromTop`, as the analysis image's rows from
// `top`, over the analysis image's columns: colour, and the mask byte the image's accessor gives
// (zero where the pixel is transparent).
void StoreAnalysisRows(const Image &from, int32_t fromTop, int32_t top, int32_t rows,
                       AnalysisImage *analysis);

void ReleaseAnalysisStorage(AnalysisImage *analysis);
