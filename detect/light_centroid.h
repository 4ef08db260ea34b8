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

// How far a star's light reaches: the radius, from `from` up by quarter pixels to at most
// `limit`, out to which the median on the circle stays above a tenth of the way from `sky` to
// `height`.
double LightExtent(const AnalysisImage &image, double x, double y, double from, double height, double sky,
                   double limit);

// The median brightness of 64 points spaced evenly on the circle (nearest pixels inside the
// image); -1 when none is inside.
double CircleMedian(const AnalysisImage &image, double x, double y, double radius);
