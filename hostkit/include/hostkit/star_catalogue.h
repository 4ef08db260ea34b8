/* The filter module's star catalogue entry point: a host that has run Prepare calls it, within
   the same session, to have the module analyse the image it lends through advanceState and hand
   back the stars it found, without rendering anything. Plain C so that any host can use it. */
#ifndef HOSTKIT_STAR_CATALOGUE_H
#define HOSTKIT_STAR_CATALOGUE_H

#include <stdint.h>

#include "hostkit/filter_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One star. Brightness and colour are the finalised effect weights as fractions of 1.0. */
typedef struct VexoliteStarRow {
    double x, y;        /* centre in image pixels (pixel centres at integers) */
    double radius;      /* pixels */
    double brightness;  /* 0..1 */
    double red, green, blue;
    int32_t kind;       /* 0: bright object that failed the star test, 1: star, 2: user entry */
    int32_t receivesEffects;  /* 1 when effects would be painted at the query's quantity */
} VexoliteStarRow;

typedef struct VexoliteStarQuery {
    int32_t quantity;        /* 0..100: decides receivesEffects */
    int32_t effectsOnly;     /* 1: hand back only the rows that receive effects */
    double minBrightness;    /* rows below this brightness are left out */
    void *context;
    void (*row)(void *context, const VexoliteStarRow *row);       /* may be null */
    void (*dumpLine)(void *context, const char *line);            /* the text listing; may be null */
} VexoliteStarQuery;

/* Returns the filter's result (0 when the analysis completed). `data` is the host's data cell
   and `result` the host's result cell, as for PluginMain. */
typedef int16_t (*VexoliteAnalyzeStarsProc)(FilterRecord *record, intptr_t *data, int16_t *result,
                                            const VexoliteStarQuery *query);
#define VEXOLITE_ANALYZE_STARS_SYMBOL "VexoliteAnalyzeStars"

#ifdef __cplusplus
}
#endif

#endif
