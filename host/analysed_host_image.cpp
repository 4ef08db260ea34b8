#include "host/analysed_host_image.h"

#include "color/color_management.h"
#include "host/host_image.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "image/gamma_tables.h"
#include "runtime/debug_report.h"

AnalysedHostImage::AnalysedHostImage(const char *entry) {
    gPlugin.runningTable = &analysis.lightSourceTable;
    if (CurrentResult() != 0) return;
    InitializeGammaTables();
    if (!InitializeColorConversion(gFilterRecord)) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("InitializeColorConversion failed in %s(), *gResult set to %d.", entry, CurrentResult());
        return;
    }
    if (!ReadHostImage(&image)) {
        SetResultIfNoError(kHostParamErr);
        REPORT_TRACE("ReadHostImage failed in %s(), *gResult set to %d.", entry, CurrentResult());
        return;
    }
    analysis.StartLightSourceTableInitialization(&image);
}

AnalysedHostImage::~AnalysedHostImage() {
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
