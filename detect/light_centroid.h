// Sub-pixel centres from the light of a star: the centroid of the light above the background
// under a soft-edged disc, and the median level on a circle (which a thin streak or a
// neighbour crossing the circle does not move).
#pragma once

#include "detect/analysis_image.h"

// Moves (x, y) to the centroid of (level - background) under a disc of the given radius whose
// edge is feathered over one pixel, recentring the disc `rounds` times. False (nothing moved)
// when no light lies above the background.
bool CentreOnLight(const AnalysisImage &image, double radius, double background, int rounds,
                   double *x, double *y);

// The light a large star spreads, in the same terms for a clipped, a flat-topped and a soft one:
// how far it reaches (out to where the median on a circle falls to a tenth of the way from the
// sky to the star's top) and how high its top rises over the sky.
struct StarLight {
    double reach;
    double rise;
};

// The light of the star at (x, y) whose top is `height`, over the sky measured as the median on
// the circle of `skyRadius` (which also bounds the reach; the reach is at least `from`), and no
// further than the light it holds stays centred on the star (light from a larger star the star
// sits on is not its own). False when no sky can be measured or it reaches the top. Circle
// medians leave out what crosses a circle thinly: a bleed streak, a neighbour.
bool MeasureStarLight(const AnalysisImage &image, double x, double y, double from, double height,
                      double skyRadius, StarLight *light);

// Moves (x, y) to the centre of the circle that the contour of the star's light at `level`
// makes, measured on 64 rays out to `radius`, `rounds` times. Rays that a neighbour on the
// star's flank or a streak lengthens far beyond the circle the others make are left out, so a
// round star is centred on its own light however bright its neighbour. False (nothing moved)
// when the rays do not fix a circle (the level is not crossed on enough of them). Given a
// direction (facingX, facingY), only the rays of the half facing it are measured: those of the
// other half meet a neighbour known to lie there.
bool CentreOnContour(const AnalysisImage &image, double radius, double level, int rounds, double *x, double *y,
                     double facingX = 0.0, double facingY = 0.0);

// The median brightness of 64 points spaced evenly on the circle (nearest pixels inside the
// image); -1 when none is inside.
double CircleMedian(const AnalysisImage &image, double x, double y, double radius);
