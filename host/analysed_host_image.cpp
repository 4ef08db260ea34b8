/*
 * Builds one run's image step by step in the constructor and takes every step down in the
 * destructor, which runs however far construction got. The constructor points the shared running
 * table at the analysis' table first, then shapes the image and, for kNow, reads the pixels.
 * ReadPixels starts the analysis, which WaitForStars joins.
 */
#include "host/analysed_host_image.h"

#include "color/color_management.h"
#include "host/host_image.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "image/gamma_tables.h"
#include "runtime/debug_report.h"

AnalysedHostImage::AnalysedHostImage(const char *entry, Pixels pixels) : entry_(entry) {
    gPlugin.runningTable = &analysis.lightSourceTable;
    if (CurrentResult() != 0) return;
    InitializeGammaTables();
    if (!InitializeColorConversion(gFilterRecord)) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("InitializeColorConversion failed in %s(), *gResult set to %d.", entry, CurrentResult());
        return;
    }
    if (!ShapeHostImage(&image)) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("ReadHostImage failed in %s(), *gResult set to %d.", entry, CurrentResult());
        return;
    }
    shaped_ = true;
    if (pixels == Pixels::kNow) ReadPixels();
}

bool AnalysedHostImage::ReadPixels() {
    // A repeated call returns the first answer, even a failed one, so the host is never asked for
    // the pixels twice.
    if (pixelsAsked_) return pixelsRead_;
    pixelsAsked_ = true;
    if (!shaped_ || CurrentResult() != 0) return false;
    if (!ReadHostImagePixels(&image)) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("ReadHostImage failed in %s(), *gResult set to %d.", entry_, CurrentResult());
        return false;
    }
    pixelsRead_ = true;
    analysis.StartLightSourceTableInitialization(&image);
    return true;
}

AnalysedHostImage::~AnalysedHostImage() {
    // The analysis is stopped first because it works on the image freed below.
    analysis.StopLightSourceTableInitialization();
    gPlugin.runningTable = nullptr;
    DestroyHostImage(&image);
    ReleaseColorConversion();
    ReleaseGammaTables();
}

bool AnalysedHostImage::WaitForStars() {
    analysis.WaitForLightSourceTableInitialization();
    return CurrentResult() == 0;
}
