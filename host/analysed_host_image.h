// One host call's image and its star analysis, shared by Start, the preview entry and the star
// catalogue: colour management set up, the host image read into memory and the analysis
// started on it; taken down in the reverse order when the scope ends. Each step runs only
// while the run's result is 0; a failed step sets it (and traces which entry failed).
#pragma once

#include "detect/star_analysis.h"
#include "image/image.h"

class AnalysedHostImage {
public:
    // When the pixels are read: at construction, or only when ReadPixels is called (the dialog
    // shows its window first; the image has its size, mode and profile meanwhile).
    enum class Pixels { kNow, kLater };

    // `entry` names the caller in the traces of a failed step ("DoStart").
    explicit AnalysedHostImage(const char *entry, Pixels pixels = Pixels::kNow);
    ~AnalysedHostImage();
    AnalysedHostImage(const AnalysedHostImage &) = delete;
    AnalysedHostImage &operator=(const AnalysedHostImage &) = delete;

    // Reads the host's pixels and starts the analysis on them, once; later calls answer as the
    // first did. False when the read failed (the run's result says why) or an earlier step did.
    bool ReadPixels();
    bool pixelsRead() const { return pixelsRead_; }

    // Waits until the table is complete (or the analysis failed); false when the run's result
    // is not 0 afterwards.
    bool WaitForStars();

    Image image;  // the filter rectangle of the host's image, shaped at construction
    StarAnalysis analysis;

private:
    const char *entry_;
    bool shaped_ = false;
    bool pixelsAsked_ = false;
    bool pixelsRead_ = false;
};
