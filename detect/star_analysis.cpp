// The data initialisation task and its bands.
#include "detect/star_analysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "detect/background_floor.h"
#include "detect/saturated_stars.h"
#include "detect/star_shape_test.h"
#include "detect/star_kernel.h"
#include "runtime/debug_report.h"
#include "runtime/parallel_rows.h"
#include "runtime/run_status.h"
#include "runtime/worker_threads.h"

namespace {

constexpr int16_t kInternalFailure = -1715;
constexpr double kFloorCell = 64.0;  // full-size pixels a side of the background mesh's cells

bool Terminated(const StarAnalysis &analysis) {
    return analysis.terminateAnalysis.load(std::memory_order_relaxed);
}

void CountRow(StarAnalysis &analysis) { analysis.analysisRowsDone.fetch_add(1, std::memory_order_relaxed); }

// ---- Bands.

// One band's own result: the candidate passes' list. Whether it ran tells the bands a failed
// thread start left out.
struct BandRecord {
    LightSourceList list;
    bool ran = false;
};

// The bands [top, bottom) is divided into for at most maxBands workers.
uint64_t BandCount(int64_t top, int64_t bottom, uint64_t maxBands) {
    std::vector<RowBand> rows(maxBands);
    return DivideIntoBands(top, bottom, maxBands, rows.data());
}

// Runs `band(rows, record)` over [top, bottom) in at most maxBands bands (the band rule of every
// parallel step, each band spanning the full width), then waits for all of them. A band whose
// thread could not be started is run here afterwards, so that no rows go unanalysed.
template <class Band>
int16_t RunBands(uint64_t maxBands, int64_t top, int64_t bottom, std::vector<BandRecord> *records,
                 const Band &band) {
    std::vector<RowBand> rows(maxBands);
    const uint64_t count = DivideIntoBands(top, bottom, maxBands, rows.data());
    records->assign(count, BandRecord{});
    const auto body = [&](const RowBandTask &task) {
        (*records)[task.index].ran = true;
        band(task.rows, &(*records)[task.index]);
    };
    ParallelRowsOptions options;
    options.maxBands = maxBands;
    options.onFailure.startFailed = [] {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Could not initiate AnalyzeSection() task : %s",
                      std::strerror(errno));
    };
    if (ParallelRows(top, bottom, body, options) == StepOutcome::WaitFailed) return kInternalFailure;
    for (uint64_t i = 0; i < count; ++i)
        if (!(*records)[i].ran) body({rows[i], i, count});
    return 0;
}

// ---- The passes.

void ReadAnalysisPixel(const void *context, int32_t x, int32_t y, uint32_t rgb[3]) {
    static_cast<const AnalysisImage *>(context)->Color(x, y, rgb);
}

// AnalyzeSectionTask: the candidates of one band of the pass's image, into the band's list.
// Pixels none of whose channels reaches the threshold cannot be candidates: they are passed
// over without reading their mask or decoding them, whole rows at once by the row's peak.
void AnalyzeSectionTask(StarAnalysis &analysis, const AnalysisPass &pass, const SaturationMap &saturation,
                        const RowBand &rows, LightSourceList *list) {
    const AnalysisImage &image = *pass.image;
    const int32_t top = int32_t(rows.top), bottom = int32_t(rows.bottom);
    SeedSaturatedStars(saturation, top, bottom, list);
    const uint32_t threshold = uint32_t(uint64_t(pass.peak) * 24 / 100);
    const uint32_t first = image.FirstValueReaching(threshold);
    for (int32_t y = top; y < bottom && !Terminated(analysis) && !pass.FlatRegionMet(); ++y) {
        const bool rowReaches = image.RowPeak(y - image.rect.top) >= first;
        for (int32_t x = image.rect.left; rowReaches; ++x) {
            x = image.NextReaching(x, y, image.rect.right, first);
            if (x >= image.rect.right || Terminated(analysis) || pass.FlatRegionMet()) break;
            if (!image.Eligible(x, y)) {  // filled or unselected, often for the rest of the row
                x = image.NextEligible(x, y, image.rect.right) - 1;
                continue;
            }
            const uint32_t brightness = image.Brightness(x, y);
            if (brightness < threshold || brightness < pass.floor->At(x, y)) continue;
            AnalyzeCandidate(pass, list, x, y);
        }
        CountRow(analysis);
    }
    CompactLightSources(list);
}

// The candidates of the pass's image, one list per band. The bands run at once until one meets
// a flat region; then their lists and progress are dropped and the pass is made again in one
// band, which fills the flat regions as it meets them: the same stars for every thread count.
// Frames with stars hold no flat region and are analysed once.
int16_t FindCandidates(StarAnalysis &analysis, AnalysisPass *pass, const SaturationMap &saturation,
                       std::vector<BandRecord> *bands) {
    const ImageRect &rect = pass->image->rect;
    const auto band = [&](const RowBand &rows, BandRecord *record) {
        AnalyzeSectionTask(analysis, *pass, saturation, rows, &record->list);
    };
    const uint64_t maxBands = StepWorkerCount(analysis.threadCountOverride);
    if (BandCount(rect.top, rect.bottom, maxBands) <= 1) return RunBands(1, rect.top, rect.bottom, bands, band);

    std::atomic<bool> flatRegionMet{false};
    pass->flatRegionMet = &flatRegionMet;
    const int64_t rowsBefore = analysis.analysisRowsDone.load(std::memory_order_relaxed);
    int16_t result = RunBands(maxBands, rect.top, rect.bottom, bands, band);
    pass->flatRegionMet = nullptr;
    if (result != 0 || Terminated(analysis) || !flatRegionMet.load(std::memory_order_relaxed)) return result;
    for (BandRecord &record : *bands) FreeLightSourceList(&record.list);
    analysis.analysisRowsDone.store(rowsBefore, std::memory_order_relaxed);
    return RunBands(1, rect.top, rect.bottom, bands, band);
}

int16_t AnalyzeImage(StarAnalysis &analysis, AnalysisImage *image, double scale, bool fine) {
    AnalysisTask &task = analysis.task;
    analysis.source = {ReadAnalysisPixel, image, image->rect};
    BackgroundFloor floor;
    if (!MeasureBackgroundFloor(*image, int32_t(std::lround(kFloorCell * scale)), &floor)) return kHostMemFullErr;
    AnalysisPass pass;
    pass.image = image;
    pass.peak = task.peak;
    pass.templates = &task.templates;
    pass.scale = scale;
    pass.coarseScale = task.coarseScaleY;
    pass.fine = fine;
    pass.floodFillMutex = task.floodFillMutex;
    pass.terminate = &analysis.terminateAnalysis;
    pass.table = &analysis.lightSourceTable;
    pass.source = &analysis.source;
    SaturationMap saturation;
    if (image->rect.bottom > image->rect.top && !FindSaturatedStars(pass, &saturation)) {
        ReleaseSaturationMap(&saturation);
        return kHostMemFullErr;
    }
    pass.saturation = &saturation;
    pass.floor = &floor;

    std::vector<BandRecord> bands;
    int16_t result = FindCandidates(analysis, &pass, saturation, &bands);
    if (result == 0 && !Terminated(analysis)) {
        std::vector<LightSourceList *> lists;
        for (BandRecord &band : bands) lists.push_back(&band.list);
        MergeLightSourceLists(&analysis.lightSourceTable, lists.data(), lists.size(),
                              &analysis.terminateAnalysis);
    }
    for (BandRecord &band : bands) FreeLightSourceList(&band.list);
    ReleaseSaturationMap(&saturation);
    return result;
}

int32_t ScaledUp(int32_t edge, double scale) { return int32_t(std::trunc(edge * scale + 0.99999999999)); }

int16_t ImageFailure() { return CurrentResult() ? CurrentResult() : int16_t(kHostMemFullErr); }

ImageRect CoarseRect(const AnalysisTask &task) {
    const ImageRect &r = task.source->imageRect;
    return {ScaledUp(r.left, task.coarseScaleX), ScaledUp(r.top, task.coarseScaleY),
            ScaledUp(r.right, task.coarseScaleX), ScaledUp(r.bottom, task.coarseScaleY)};
}

struct CoarseImageBuild {
    StarAnalysis *analysis;
    AnalysisImage *image;
    bool made = false;
};

uint32_t MakeCoarseImageTask(void *arguments) {
    auto *build = static_cast<CoarseImageBuild *>(arguments);
    const AnalysisTask &task = build->analysis->task;
    build->made =
        MakeAnalysisImage(task.source, CoarseRect(task), build->image, &build->analysis->terminateAnalysis);
    return 0;
}

void KeepArguments(void *) {}  // the argument record belongs to the caller

// Both analysis images, made at the same time: the quarter-size reduction runs on one thread of
// its own while this thread fills the full-size image in bands, which neither pass needs first.
// Where the thread cannot be started, the quarter-size image is made here afterwards. The
// full-size fill also takes the source's peak, each row while it is in the cache.
int16_t MakeAnalysisImages(StarAnalysis &analysis, AnalysisImage *coarse, AnalysisImage *fine) {
    AnalysisTask &task = analysis.task;
    CoarseImageBuild build{&analysis, coarse};
    ThreadBlock block;
    block.task = MakeCoarseImageTask;
    block.TaskArguments = &build;
    block.freeTaskArguments = KeepArguments;
    const bool spawned = SpawnMultipleThreads(&block, 1);
    if (task.fineScaleX != 1.0 || task.fineScaleY != 1.0)
        REPORT_DEBUG(kTitleUnexpected, "Code expects scale factor to be 1.0");
    SourceRowsSurvey survey;
    survey.rowsDone = &analysis.analysisRowsDone;
    const bool fineMade =
        MakeAnalysisImage(task.source, task.source->imageRect, fine, &analysis.terminateAnalysis, &survey);
    task.peak = survey.peak.load(std::memory_order_relaxed);
    if (spawned) WaitForMultipleThreads(&block, 1, false);
    else MakeCoarseImageTask(&build);
    DestroyThread(&block);
    if (!fineMade || !build.made) return Terminated(analysis) ? 0 : ImageFailure();
    task.coarseScaleX = double(coarse->width) / double(task.source->width);
    task.coarseScaleY = double(coarse->height) / double(task.source->height);
    return 0;
}

// A frame whose brightest selected pixel is black holds no star: every pixel would pass the
// candidate rule and the whole frame would be one flat region. Neither pass runs then.
int16_t AnalyzeBothImages(StarAnalysis &analysis) {
    AnalysisTask &task = analysis.task;
    AnalysisImage coarse, fine;
    int16_t result = MakeAnalysisImages(analysis, &coarse, &fine);
    if (result == 0 && !Terminated(analysis) && task.peak != 0)
        result = AnalyzeImage(analysis, &coarse, task.coarseScaleY, false);
    ReleaseAnalysisImage(&coarse);
    if (result == 0 && !Terminated(analysis) && task.peak != 0) {
        RescaleLightSources(&analysis.lightSourceTable, task.fineScaleX / task.coarseScaleX,
                            task.fineScaleY / task.coarseScaleY);
        result = AnalyzeImage(analysis, &fine, task.fineScaleY, true);
        if (result == 0 && !Terminated(analysis)) TestStarShapes(fine, task.peak, &analysis.lightSourceTable);
    }
    ReleaseAnalysisImage(&fine);
    analysis.source = {};
    return result;
}

// A frame without a star: the table is finished empty.
int16_t FinishWithoutStars(StarAnalysis &analysis) {
    FinalizeLightSourceTable(&analysis.lightSourceTable);
    analysis.analysisRowsDone = analysis.analysisRowsTotal;
    return 0;
}

int16_t RunPasses(StarAnalysis &analysis) {
    AnalysisTask &task = analysis.task;
    if (!CreateAnalysisTemplates(&task.templates)) return kHostMemFullErr;
    const int16_t result = AnalyzeBothImages(analysis);
    ReleaseAnalysisTemplates(&task.templates);
    if (result != 0 || Terminated(analysis)) return result;
    if (task.peak == 0) return FinishWithoutStars(analysis);
    RescaleLightSources(&analysis.lightSourceTable, 1.0 / task.fineScaleX, 1.0 / task.fineScaleY);
    FinalizeLightSourceTable(&analysis.lightSourceTable);
    return 0;
}

void CloseIfOpen(platform::WaitableHandle handle) {
    if (handle) platform::CloseHandle(handle);
}

}  // namespace

uint32_t StarAnalysis::InitializeDataTask(void *argument) {
    auto &analysis = *static_cast<StarAnalysis *>(argument);
    const int16_t result = RunPasses(analysis);
    if (result != 0) {
        SetResultIfNoError(result);
        REPORT_TRACE("Result was not noErr in InitializeDataTask(), *gResult set to %d.", CurrentResult());
    }
    platform::SetEvent(analysis.DataInitializationCompleteEvent);
    return 0;
}

bool StarAnalysis::StartLightSourceTableInitialization(const Image *image) {
    StopLightSourceTableInitialization();
    task.source = image;
    // Set before the thread starts: the dialog reads the total while the analysis runs.
    analysisRowsDone = 0;
    analysisRowsTotal = int64_t((task.coarseScaleY + 1.0 + task.fineScaleY) * double(image->height));
    DataInitializationCompleteEvent = platform::CreateEvent(true, false);
    if (!DataInitializationCompleteEvent) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Could not create the data initialization complete event.");
        SetResultIfNoError(kInternalFailure);
        return false;
    }
    task.floodFillMutex = platform::CreateMutex(false);
    uint32_t threadId = 0;
    task.thread = platform::StartThread(InitializeDataTask, this, &threadId);
    if (!task.thread) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Could not initiate light source table initialization");
        StopLightSourceTableInitialization();
        SetResultIfNoError(kInternalFailure);
        return false;
    }
    return true;
}

void StarAnalysis::WaitForLightSourceTableInitialization() const {
    if (DataInitializationCompleteEvent)
        platform::WaitForSingleObject(platform::AsWaitable(DataInitializationCompleteEvent),
                                      platform::kInfinite);
}

void StarAnalysis::StopLightSourceTableInitialization() {
    terminateAnalysis = true;
    if (task.thread) {
        WaitForLightSourceTableInitialization();
        platform::WaitForSingleObject(platform::AsWaitable(task.thread), platform::kInfinite);
    }
    CloseIfOpen(platform::AsWaitable(task.thread));
    CloseIfOpen(platform::AsWaitable(DataInitializationCompleteEvent));
    CloseIfOpen(platform::AsWaitable(task.floodFillMutex));
    DataInitializationCompleteEvent = nullptr;
    task = AnalysisTask{};
    source = {};
    EmptyLightSourceTable(&lightSourceTable);
    terminateAnalysis = false;
}
