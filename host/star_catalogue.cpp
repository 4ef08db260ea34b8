// The star catalogue entry point: the Start-time steps up to a complete light source table,
// then the table handed to the host row by row, then the clean-up of Start. Nothing is written
// back to the host image.
#include <cerrno>
#include <cstdio>

#include "detect/light_source_table.h"
#include "host/analysed_host_image.h"
#include "host/host_handles.h"
#include "host/plugin_globals.h"
#include "host/plugin_state.h"
#include "host/runtime_lifecycle.h"
#include "hostkit/star_catalogue.h"
#include "runtime/debug_report.h"

namespace {

constexpr double kFraction = 4294967294.0;

VexoliteStarRow RowOf(const LightSource &s, uint32_t threshold) {
    return {s.x, s.y, s.radius, s.brightness / kFraction, s.red / kFraction, s.green / kFraction,
            s.blue / kFraction, s.kind, LightSourceHasEffects(s, threshold) ? 1 : 0};
}

bool Wanted(const VexoliteStarQuery &query, const VexoliteStarRow &row) {
    return (!query.effectsOnly || row.receivesEffects) && row.brightness >= query.minBrightness;
}

// The diagnostic listing of the wanted entries, each under its index in the table.
void SendDump(const VexoliteStarQuery &query, const LightSourceTable &table, uint32_t threshold) {
    int64_t wanted = 0;
    for (int64_t i = 0; i < table.count; ++i)
        wanted += Wanted(query, RowOf(table.Entries()[i], threshold)) ? 1 : 0;
    char line[256];
    std::snprintf(line, sizeof line, "NumberOfLightSources = %lld", static_cast<long long>(wanted));
    query.dumpLine(query.context, line);
    query.dumpLine(query.context, "");
    for (int64_t i = 0; i < table.count; ++i) {
        const LightSource &s = table.Entries()[i];
        if (!Wanted(query, RowOf(s, threshold))) continue;
        if (!FormatLightSourceLine(s, i, line)) break;
        query.dumpLine(query.context, line);
    }
}

void SendRows(const VexoliteStarQuery &query, const LightSourceTable &table, uint32_t threshold) {
    for (int64_t i = 0; i < table.count; ++i) {
        const VexoliteStarRow row = RowOf(table.Entries()[i], threshold);
        if (Wanted(query, row)) query.row(query.context, &row);
    }
}

// The complete table of the analysed host image, handed to the query.
void SendStars(const VexoliteStarQuery &query) {
    AnalysedHostImage run("VexoliteAnalyzeStars");
    if (!run.WaitForStars()) return;
    const LightSourceTable &table = run.analysis.lightSourceTable;
    const uint32_t threshold = QuantityThreshold(table, query.quantity);
    if (query.dumpLine) SendDump(query, table, threshold);
    if (query.row) SendRows(query, table, threshold);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t VexoliteAnalyzeStars(
    FilterRecord *record, intptr_t *data, int16_t *result, const VexoliteStarQuery *query) {
    if (!record || !result || !query) return kHostParamErr;
    BeginHostCall(result);
    gPlugin.dataCell = data;
    gFilterRecord = record;
    errno = 0;
    if (!gPlugin.runtimeInitialized)
        InitializeRuntime(record->platformData ? record->platformData->hwnd : 0, true);
    if (record->bigDocumentData) record->bigDocumentData->PluginUsing32BitCoordinates = 1;

    LockHostHandles();
    if (CurrentResult() == 0) SendStars(*query);

    if (CurrentResult() != 0) CleanupOnError();
    UnlockHostHandlesAtExit();
    return EndHostCall();
}
