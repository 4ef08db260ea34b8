// Strips of colour conversion: the row loops that one worker task runs, and the runner that
// splits a region into strips and runs one task per strip.
#pragma once

#include <cstdint>

#include <lcms2.h>

#include "image/image.h"
#include "runtime/worker_threads.h"

// One strip: rows of the source region and the same rows of the destination region.
struct ColorStripArguments {
    const Image *source;
    ImageRect sourceRect;
    Image *destination;
    ImageRect destinationRect;
    cmsHTRANSFORM transform;  // shared by every strip; null: the strip gets its own from the cache
};

// Runs the transform in place over the strip's rows, then clears negative floats.
uint32_t ConvertColorStripTask(void *arguments);
// Gets the transform between the two images, converts the strip's rows from source to
// destination, clears negative floats and carries alpha and mask over.
uint32_t CopyTileStripTask(void *arguments);

// Texts that name the caller in the runner's failure reports.
struct ColorStripCaller {
    const char *name;          // the function, as in "... in ConvertColorOf(), ..."
    const char *outOfRamText;  // shown when the run ends out of memory
};

// Splits the region's rows into at most `strips` strips and runs `task` on one worker thread
// per strip (a single strip on the calling thread), waiting without progress. Failures set *gResult and are reported; false then.
bool RunColorStrips(const ColorStripArguments &region, ThreadTask task, uint64_t strips,
                    const ColorStripCaller &caller);

// Sets every negative red, green or blue float of the region to 0 (images of 4-byte channels).
void ClearNegativeColorFloats(Image *image, const ImageRect &rect);
