// The data initialisation task and its band threads.
#include "detect/star_analysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "detect/background_floor.h"
#include "detect/light_source_table.h"
#include "detect/peak_scan.h"
#include "detect/saturated_stars.h"
#include "detect/star_kernel.h"
#include "runtime/debug_report.h"
#include "runtime/parallel_step.h"
#include "runtime/run_status.h"
#include "runtime/worker_threads.h"

std::atomic<bool> gTerminateAnalysis{false};
std::atomic<int64_t> gAnalysisRowsDone{0};
int64_t gAnalysisRowsTotal = 0;
platform::Event *DataInitializationCompleteEvent = nullptr;

namespace {

constexpr int16_t kInternalFailure = -1715;
constexpr double kFloorCell = 64.0;  // full-size pixels a side of the background mesh's cells

struct AnalysisTask {
    const Image *source = nullptr;
    platform::Mutex *floodFillMutex = nullptr;
    platform::Thread *thread = nullptr;
    double coarseScaleX = 0.25, coarseScaleY = 0.25;
    double fineScaleX = 1.0, fineScaleY = 1.0;
    uint32_t peak = 0;
    AnalysisTemplates templates;
};
AnalysisTask gTask;
std::atomic<uint32_t> gThreadCountOverride{0};

struct BandRecord {
    int32_t left, top, right, bottom;
    AnalysisPass pass;
    const Image *source = nullptr;  // peak pass only
    uint32_t peak = 0;              // peak pass result
    LightSourceList list;
    platform::Event *done = nullptr;
    int16_t result = 0;
};

bool Terminated() { return gTerminateAnalysis.load(std::memory_order_relaxed); }

// ---- Band threads.

uint32_t FindPeakTask(void *arguments) {
    auto *band = static_cast<BandRecord *>(arguments);
    const Image *source = band->source;
    for (int32_t y = band->top; y < band->bottom && !Terminated(); ++y) {
        band->peak = PeakOfRow(source, y, band->left, band->right, band->peak);
        gAnalysisRowsDone.fetch_add(1, std::memory_order_relaxed);
    }
    platform::SetEvent(band->done);
    return 0;
}

uint32_t AnalyzeSectionTask(void *arguments) {
    auto *band = static_cast<BandRecord *>(arguments);
    const AnalysisPass &pass = band->pass;
    const AnalysisImage &image = *pass.image;
    const uint32_t threshold = uint32_t(uint64_t(pass.peak) * 24 / 100);
    // Pixels none of whose channels reaches the threshold cannot be candidates: they are passed
    // over without reading their mask or decoding them, whole rows at once by the row's peak.
    const uint32_t first = image.FirstValueReaching(threshold);
    for (int32_t y = band->top; y < band->bottom && !Terminated(); ++y) {
        const bool rowReaches = image.RowPeak(y - image.rect.top) >= first;
        for (int32_t x = band->left; rowReaches; ++x) {
            x = image.NextReaching(x, y, band->right, first);
            if (x >= band->right || Terminated()) break;
            if (!image.Eligible(x, y)) continue;
            const uint32_t brightness = image.Brightness(x, y);
            if (brightness < threshold || brightness < pass.floor->At(x, y)) continue;
            AnalyzeCandidate(pass, &band->list, x, y);
        }
        gAnalysisRowsDone.fetch_add(1, std::memory_order_relaxed);
    }
    CompactLightSources(&band->list);
    platform::SetEvent(band->done);
    return 0;
}

void KeepArguments(void *) {}  // the argument records belong to the caller

// Splits [top, bottom) into one band per worker by the band rule of every parallel step, each
// band spanning the full width.
std::vector<BandRecord> DivideRows(const ImageRect &rect) {
    const uint32_t workers = StepWorkerCount(gThreadCountOverride.load());
    std::vector<RowBand> rows(workers);
    const uint64_t n = DivideIntoBands(rect.top, rect.bottom, workers, rows.data());
    std::vector<BandRecord> bands(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i) {
        bands[i].left = rect.left;
        bands[i].right = rect.right;
        bands[i].top = int32_t(rows[i].top);
        bands[i].bottom = int32_t(rows[i].bottom);
    }
    return bands;
}

void CloseBandEvents(std::vector<BandRecord> &bands) {
    for (BandRecord &band : bands)
        if (band.done) platform::CloseHandle(platform::AsWaitable(band.done));
}

// Runs one thread per band and waits for every band's termination event.
int16_t SpawnAnalysisThreadsAndWait(std::vector<BandRecord> &bands, ThreadTask task) {
    const size_t n = bands.size();
    if (n == 0) return 0;
    for (BandRecord &band : bands) {
        band.done = platform::CreateEvent(true, false);
        if (!band.done) {
            REPORT_SYSTEM(errno, kTitleUnexpected, "Could not create AnalyzeSectionTask() termination event.");
            CloseBandEvents(bands);
            return kInternalFailure;
        }
    }
    std::vector<ThreadBlock> blocks(n);
    for (size_t i = 0; i < n; ++i) {
        blocks[i].task = task;
        blocks[i].TaskArguments = &bands[i];
        blocks[i].freeTaskArguments = KeepArguments;
        blocks[i].index = i;
    }
    if (!SpawnMultipleThreads(blocks.data(), n)) {
        for (size_t i = 0; i < n; ++i) {
            if (blocks[i].threadHandle) continue;
            REPORT_SYSTEM(errno, kTitleUnexpected, "Could not initiate AnalyzeSection() task : %s",
                          std::strerror(errno));
            platform::SetEvent(bands[i].done);
        }
    }

    std::vector<platform::WaitableHandle> events(n);
    for (size_t i = 0; i < n; ++i) events[i] = platform::AsWaitable(bands[i].done);
    const uint32_t wait = platform::WaitForMultipleObjects(uint32_t(n), events.data(), true,
                                                           platform::kInfinite);
    int16_t result = 0;
    if (wait >= platform::WAIT_ABANDONED_0 && wait < platform::WAIT_ABANDONED_0 + n) {
        REPORT_DEBUG(kTitleUnexpected, "An object was abandoned in SpawnAnalysisThreadsAndWait().");
        result = kInternalFailure;
    } else if (wait == platform::WAIT_TIMEOUT) {
        REPORT_DEBUG(kTitleUnexpected, "A wait timed out in SpawnAnalysisThreadsAndWait().");
        result = kInternalFailure;
    } else if (wait >= n) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Waiting for events failed in SpawnAnalysisThreadsAndWait.");
        result = kInternalFailure;
    }
    WaitForMultipleThreads(blocks.data(), n, false);
    for (ThreadBlock &block : blocks) DestroyThread(&block);
    CloseBandEvents(bands);
    return result;
}

// ---- The passes.

void ReadAnalysisPixel(const void *context, int32_t x, int32_t y, uint32_t rgb[3]) {
    static_cast<const AnalysisImage *>(context)->Color(x, y, rgb);
}

int16_t FindPeak(const Image *source, uint32_t *peak) {
    std::vector<BandRecord> bands = DivideRows(source->imageRect);
    for (BandRecord &band : bands) band.source = source;
    const int16_t result = SpawnAnalysisThreadsAndWait(bands, FindPeakTask);
    *peak = 0;
    for (const BandRecord &band : bands) *peak = std::max(*peak, band.peak);
    return result;
}

int16_t AnalyzeImage(AnalysisImage *image, double scale, bool fine) {
    InstallShapeAnalysisSource({ReadAnalysisPixel, image, image->rect});
    std::vector<BandRecord> bands = DivideRows(image->rect);
    BackgroundFloor floor;
    if (!MeasureBackgroundFloor(*image, int32_t(std::lround(kFloorCell * scale)), &floor)) return kHostMemFullErr;
    SaturationMap saturation;
    if (!bands.empty()) {
        AnalysisPass pass = bands[0].pass;
        pass.image = image;
        pass.peak = gTask.peak;
        pass.templates = &gTask.templates;
        pass.scale = scale;
        pass.fine = fine;
        pass.terminate = &gTerminateAnalysis;
        if (!FindSaturatedStars(pass, &saturation)) {
            ReleaseSaturationMap(&saturation);
            return kHostMemFullErr;
        }
    }
    for (BandRecord &band : bands) {
        SeedSaturatedStars(saturation, band.top, band.bottom, &band.list);
        band.pass.saturation = &saturation;
        band.pass.floor = &floor;
        band.pass.image = image;
        band.pass.peak = gTask.peak;
        band.pass.templates = &gTask.templates;
        band.pass.scale = scale;
        band.pass.coarseScale = gTask.coarseScaleY;
        band.pass.fine = fine;
        band.pass.floodFillMutex = gTask.floodFillMutex;
        band.pass.terminate = &gTerminateAnalysis;
    }
    int16_t result = SpawnAnalysisThreadsAndWait(bands, AnalyzeSectionTask);
    if (result == 0 && !Terminated()) {
        std::vector<LightSourceList *> lists;
        for (BandRecord &band : bands) lists.push_back(&band.list);
        MergeLightSourceLists(&gLightSourceTable, lists.data(), lists.size(), &gTerminateAnalysis);
    }
    for (BandRecord &band : bands) FreeLightSourceList(&band.list);
    ReleaseSaturationMap(&saturation);
    return result;
}

int32_t ScaledUp(int32_t edge, double scale) { return int32_t(std::trunc(edge * scale + 0.99999999999)); }

int16_t ImageFailure() { return CurrentResult() ? CurrentResult() : int16_t(kHostMemFullErr); }

ImageRect CoarseRect(const Image *source) {
    const ImageRect &r = source->imageRect;
    return {ScaledUp(r.left, gTask.coarseScaleX), ScaledUp(r.top, gTask.coarseScaleY),
            ScaledUp(r.right, gTask.coarseScaleX), ScaledUp(r.bottom, gTask.coarseScaleY)};
}

struct CoarseImageBuild {
    const Image *source;
    AnalysisImage *image;
    bool made = false;
};

uint32_t MakeCoarseImageTask(void *arguments) {
    auto *build = static_cast<CoarseImageBuild *>(arguments);
    build->made = MakeAnalysisImage(build->source, CoarseRect(build->source), build->image, &gTerminateAnalysis);
    return 0;
}

// Both analysis images, made at the same time: the quarter-size reduction runs on one thread of
// its own while this thread fills the full-size image in bands, which neither pass needs first.
// Where the thread cannot be started, the quarter-size image is made here afterwards.
int16_t MakeAnalysisImages(const Image *source, AnalysisImage *coarse, AnalysisImage *fine) {
    CoarseImageBuild build{source, coarse};
    ThreadBlock block;
    block.task = MakeCoarseImageTask;
    block.TaskArguments = &build;
    block.freeTaskArguments = KeepArguments;
    const bool spawned = SpawnMultipleThreads(&block, 1);
    if (gTask.fineScaleX != 1.0 || gTask.fineScaleY != 1.0)
        REPORT_DEBUG(kTitleUnexpected, "Code expects scale factor to be 1.0");
    const bool fineMade = MakeAnalysisImage(source, source->imageRect, fine, &gTerminateAnalysis);
    if (spawned) WaitForMultipleThreads(&block, 1, false);
    else MakeCoarseImageTask(&build);
    DestroyThread(&block);
    if (!fineMade || !build.made) return Terminated() ? 0 : ImageFailure();
    gTask.coarseScaleX = double(coarse->width) / double(source->width);
    gTask.coarseScaleY = double(coarse->height) / double(source->height);
    return 0;
}

int16_t AnalyzeBothImages(const Image *source) {
    AnalysisImage coarse, fine;
    int16_t result = MakeAnalysisImages(source, &coarse, &fine);
    if (result == 0 && !Terminated()) result = AnalyzeImage(&coarse, gTask.coarseScaleY, false);
    ReleaseAnalysisImage(&coarse);
    if (result == 0 && !Terminated()) {
        RescaleLightSources(&gLightSourceTable, gTask.fineScaleX / gTask.coarseScaleX,
                            gTask.fineScaleY / gTask.coarseScaleY);
        result = AnalyzeImage(&fine, gTask.fineScaleY, true);
    }
    ReleaseAnalysisImage(&fine);
    return result;
}

// A frame whose brightest selected pixel is black holds no star: every pixel would pass the
// candidate rule and the whole frame would be one flat region. The table is finished empty.
int16_t FinishWithoutStars() {
    FinalizeLightSourceTable(&gLightSourceTable);
    gAnalysisRowsDone = gAnalysisRowsTotal;
    return 0;
}

int16_t RunPasses(const Image *source) {
    int16_t result = FindPeak(source, &gTask.peak);
    if (result != 0 || Terminated()) return result;
    if (gTask.peak == 0) return FinishWithoutStars();
    if (!CreateAnalysisTemplates(&gTask.templates)) return kHostMemFullErr;
    result = AnalyzeBothImages(source);
    ReleaseAnalysisTemplates(&gTask.templates);
    if (result == 0 && !Terminated()) {
        RescaleLightSources(&gLightSourceTable, 1.0 / gTask.fineScaleX, 1.0 / gTask.fineScaleY);
        FinalizeLightSourceTable(&gLightSourceTable);
    }
    return result;
}

}  // namespace

void SetAnalysisThreadCount(uint32_t count) { gThreadCountOverride = count; }

uint32_t InitializeDataTask(void *) {
    const Image *source = gTask.source;

    const int16_t result = RunPasses(source);
    if (result != 0) {
        SetResultIfNoError(result);
        REPORT_TRACE("Result was not noErr in InitializeDataTask(), *gResult set to %d.", CurrentResult());
    }
    platform::SetEvent(DataInitializationCompleteEvent);
    return 0;
}

bool StartLightSourceTableInitialization(const Image *source) {
    gTask = AnalysisTask{};
    gTask.source = source;
    // Set before the thread starts: the dialog reads the total while the analysis runs.
    gAnalysisRowsDone = 0;
    gAnalysisRowsTotal = int64_t((gTask.coarseScaleY + 1.0 + gTask.fineScaleY) * double(source->height));
    EmptyLightSourceTable(&gLightSourceTable);
    DataInitializationCompleteEvent = platform::CreateEvent(true, false);
    if (!DataInitializationCompleteEvent) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Could not create the data initialization complete event.");
        SetResultIfNoError(kInternalFailure);
        return false;
    }
    gTask.floodFillMutex = platform::CreateMutex(false);
    uint32_t threadId = 0;
    gTask.thread = platform::StartThread(InitializeDataTask, nullptr, &threadId);
    if (!gTask.thread) {
        REPORT_SYSTEM(errno, kTitleUnexpected, "Could not initiate light source table initialization");
        platform::CloseHandle(platform::AsWaitable(DataInitializationCompleteEvent));
        DataInitializationCompleteEvent = nullptr;
        if (gTask.floodFillMutex) platform::CloseHandle(platform::AsWaitable(gTask.floodFillMutex));
        gTask.floodFillMutex = nullptr;
        SetResultIfNoError(kInternalFailure);
        return false;
    }
    return true;
}

void WaitForLightSourceTableInitialization() {
    if (DataInitializationCompleteEvent)
        platform::WaitForSingleObject(platform::AsWaitable(DataInitializationCompleteEvent),
                                      platform::kInfinite);
}

void StopLightSourceTableInitialization() {
    gTerminateAnalysis = true;
    WaitForLightSourceTableInitialization();
    if (gTask.thread) {
        platform::WaitForSingleObject(platform::AsWaitable(gTask.thread), platform::kInfinite);
        platform::CloseHandle(platform::AsWaitable(gTask.thread));
    }
    if (DataInitializationCompleteEvent)
        platform::CloseHandle(platform::AsWaitable(DataInitializationCompleteEvent));
    if (gTask.floodFillMutex) platform::CloseHandle(platform::AsWaitable(gTask.floodFillMutex));
    DataInitializationCompleteEvent = nullptr;
    gTask = AnalysisTask{};
    EmptyLightSourceTable(&gLightSourceTable);
    gTerminateAnalysis = false;
}
