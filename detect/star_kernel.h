// The measurement of one candidate point: ray radii, re-centring, contrast test, refinement by
// hill climbing and radius fitting, photometry and the star-profile test. A candidate that
// survives is inserted into the band thread's own list.
#pragma once

#include <atomic>
#include <cstdint>

#include "detect/analysis_image.h"
#include "detect/analysis_templates.h"
#include "detect/light_source_table.h"
#include "platform/sync.h"

struct SaturationMap;
struct BackgroundFloor;

struct AnalysisPass {
    AnalysisImage *image = nullptr;
    uint32_t peak = 0;
    AnalysisTemplates *templates = nullptr;
    double scale = 1.0;        // this pass's scale
    double coarseScale = 0.25; // the coarse pass's (vertical) scale
    bool fine = true;
    platform::Mutex *floodFillMutex = nullptr;
    const std::atomic<bool> *terminate = nullptr;
    const SaturationMap *saturation = nullptr;  // saturated regions, whose pixels are no candidates
    const BackgroundFloor *floor = nullptr;     // the level a candidate must reach over its sky
    // The analysis' table so far (the coarse pass's stars during the fine pass): a candidate
    // inside one of its stars is no new star.
    const LightSourceTable *table = nullptr;
    const ShapeAnalysisSource *source = nullptr;  // what the shape statistics read: `image`
    // Set while the pass runs in several bands: a candidate in a flat region raises it instead
    // of filling the region, and the bands stop. A fill marks pixels of other bands, so which
    // pixels another band still analyses would depend on how the threads meet; the pass is then
    // made again in one band, where the fills come in row order (star_analysis.cpp).
    std::atomic<bool> *flatRegionMet = nullptr;

    bool Coarse() const { return scale <= coarseScale; }
    bool Terminated() const { return terminate && terminate->load(std::memory_order_relaxed); }
    bool FlatRegionMet() const { return flatRegionMet && flatRegionMet->load(std::memory_order_relaxed); }
};

// Runs the whole measurement at one candidate pixel; true when an entry was inserted.
bool AnalyzeCandidate(const AnalysisPass &pass, LightSourceList *own, int32_t column, int32_t row);

// The eight edge distances from (x, y); false when the candidate sits in a flat region (which
// is then flood-filled, or reported through flatRegionMet). Missing edges are -1.
bool MeasureRayRadii(const AnalysisPass &pass, double x, double y, double radii[8]);

// The profile rule for larger stars on normalised core, inner disc, ring and outer-ring levels.
bool StarProfilePasses(double m, double h, double o, double r);

// Marks the flat region around the seed as visited (serialised by the pass's mutex).
void FloodFillRegion(const AnalysisPass &pass, int32_t x, int32_t y);
