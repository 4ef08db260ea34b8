// The star test against the frame's own stars: after the passes, every detected entry's light
// is compared with the profile of the frame's isolated unsaturated stars. An entry is a star
// when it looks like a star of its level in this frame: a core as wide and as steep as theirs,
// or, near the frame's peak (clipped or glare stars), a round, smooth disc whose light falls
// from half to a quarter of its rise within a star's reach. Objects wider and shallower than
// that (galaxies, cluster cores, nebula knots), sharper (cosmic rays, hot pixels) or not round
// (a streak's end) stay in the table with kind 0 and their class in `flags`.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/analysis_image.h"
#include "detect/light_source_class.h"
#include "detect/light_source_table.h"

// The radial light of one entry over its local sky, in the analysis image's levels.
struct LightProfile {
    double sky = 0.0;        // median level of a ring well outside the entry
    double rise = 0.0;       // the core's level over the sky
    double noise = 0.0;      // the sky ring's scatter (one standard deviation)
    double halfRadius = 0.0; // where the light falls to half the rise
    double quarterRadius = 0.0;  // ... and to a quarter; 0 when it never does within reach
    double eighthRadius = 0.0;   // ... and to an eighth
    double sharpness = 0.0;  // the brightest pixel's eight neighbours over it (0 for one pixel)
    double roundness = 1.0;  // minor over major axis of the light above a quarter of the rise
    double lumpiness = 0.0;  // deviation from the radial mean inside the quarter radius, over the rise
    double wing = 0.0;       // median level of the ring three of the stars' half radii beyond the
                             // half radius, over the rise (measured for clipped tops only)
    double wingNear = 0.0;   // level over the sky three of the stars' half radii out, and as far
    double wingFar = 0.0;    // again beyond the half radius (measured for unclipped entries only)
    bool measured = false;
    std::vector<double> level, distance;  // mean level over the sky and mean distance per one-pixel ring
};

// What the frame's stars look like: medians over its unsaturated, well exposed stars.
struct FramePsf {
    double halfRadius = 0.0;
    double steepness = 0.0;  // quarterRadius / halfRadius
    double sharpness = 0.0;
    double sky = 0.0;        // the frame's sky: lower quartile of the entries' own
    int stars = 0;           // how many it was measured on; 0 when the frame had too few
};

// The profile out to `reach` pixels, with the sky in a ring just beyond it.
LightProfile MeasureLightProfile(const AnalysisImage &image, double x, double y, double reach);

// Measures the PSF on the table's entries and demotes the entries that fail the test; then
// keeps one entry per object (an entry whose centre lies inside a stronger one is dropped).
// `peak` is the frame's brightest level.
void TestStarShapes(const AnalysisImage &image, uint32_t peak, LightSourceTable *table);
