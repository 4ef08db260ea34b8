// One host call's image and its star analysis, shared by Start, the preview entry and the star
// catalogue: colour management set up, the host image read into memory and the analysis
// started on it; taken down in the reverse order when the scope ends. Each step runs only
// while the run's result is 0; a failed step sets it (and traces which entry failed).
#pragma once

#include "detect/star_analysis.h"
#include "image/image.h"

class AnalysedHostImage {
public:
    // `entry` names the caller in the traces of a failed step ("DoStart").
    explicit AnalysedHostImage(const char *entry);
    ~AnalysedHostImage();
    AnalysedHostImage(const AnalysedHostImage &) = delete;
    AnalysedHostImage &operator=(const AnalysedHostImage &) = delete;

    // Waits until the table is complete (or the analysis failed); false when the run's result
    // is not 0 afterwards.
    bool WaitForStars();

    Image image;  // the filter rectangle of the host's image, read at construction
    StarAnalysis analysis;
};
