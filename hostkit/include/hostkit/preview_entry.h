/* The filter module's headless preview entry point: a host that has run Prepare calls it, within
   the same session, to have the module analyse the image it lends and render one frame of the
   interactive preview through the module's real render thread, as the proxy window would show
   it. Plain C so that any host can use it. */
#ifndef HOSTKIT_PREVIEW_ENTRY_H
#define HOSTKIT_PREVIEW_ENTRY_H

#include <stdint.h>

#include "hostkit/filter_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VexolitePreviewQuery {
    int32_t width, height;     /* the preview's size in pixels */
    double zoom;               /* percent; 0 or less: the largest zoom that shows the whole image */
    double centerX, centerY;   /* image point shown at the centre; negative: the image centre */
    int32_t effectsOnly;       /* 1: the effects alone, as with "Effects Only" */
    int32_t windowPath;        /* 1: draw into an X11 window on $DISPLAY and swap (window path) */
    int32_t drawingSetting;    /* OpenGL drawing setting 1..4; 0: the stored one */
    uint8_t *pixels;           /* out: width * height * 4 bytes, RGBA, rows top-down */
    double renderMilliseconds; /* out: time from the request to the presented frame */
    int32_t stretch;           /* 1: the screen-only stretch of linear frames */
} VexolitePreviewQuery;

typedef int16_t (*VexoliteRenderPreviewProc)(FilterRecord *record, intptr_t *data, int16_t *result,
                                             VexolitePreviewQuery *query);
#define VEXOLITE_RENDER_PREVIEW_SYMBOL "VexoliteRenderPreview"

#ifdef __cplusplus
}
#endif

#endif
