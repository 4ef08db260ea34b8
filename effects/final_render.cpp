#include "effects/final_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "color/color_convert.h"
#include "color/color_management.h"
#include "detect/light_source_table.h"
#include "detect/star_analysis.h"
#include "color/color_strips.h"
#include "color/transform_cache.h"
#include "effects/blend_pixel.h"
#include "image/channel_encoders.h"
#include "image/gamma_tables.h"
#include "effects/effect_accumulator.h"
#include "effects/effect_painting.h"
#include "effects/effect_shapes.h"
#include "effects/effect_state.h"
#include "effects/render_statistics.h"
#include "effects/shape_spans.h"
#include "hostkit/filter_abi.h"
#include "runtime/debug_report.h"
#include "runtime/parallel_step.h"
#include "runtime/run_progress.h"
#include "runtime/run_status.h"
#include "runtime/worker_threads.h"

namespace {

constexpr uint32_t kAnalysisWaitSlice = 20;  // milliseconds
const char *const kOutOfRam = "Out of RAM.  Operation could not be completed.";

uint32_t paintingThreadCount = 0;
uint32_t paintingStripRows = kPaintingStripRows;

RenderStatistics statistics;
std::atomic<int64_t> colorConversionMicroseconds{0};
std::atomic<uint64_t> paintedPixels{0};

std::atomic<int64_t> paintCpuMicroseconds{0};
std::atomic<int64_t> colorCpuMicroseconds{0};
std::atomic<int64_t> compositeCpuMicroseconds{0};

double CpuMilliseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double ProcessCpuMs() { return CpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpuMs() { return CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID); }

// Adds the calling thread's processor time since `start` to a counter.
void CountThreadCpu(std::atomic<int64_t> &counter, double start) {
    counter += int64_t((ThreadCpuMs() - start) * 1000.0);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

uint32_t PaintingWorkers() { return StepWorkerCount(paintingThreadCount); }

bool IsGrayscaleImage(const Image &image) { return IsGrayscaleMode(image.mode); }

// Shows the analysis progress while waiting for it; false when the user cancelled.
bool WaitForAnalysis(const StarAnalysis *analysis) {
    if (!analysis || !analysis->DataInitializationCompleteEvent) return true;
    for (;;) {
        const uint32_t wait = platform::WaitForSingleObject(
            platform::AsWaitable(analysis->DataInitializationCompleteEvent), kAnalysisWaitSlice);
        if (wait != platform::WAIT_TIMEOUT) return true;
        const uint32_t done = uint32_t(analysis->analysisRowsDone.load(std::memory_order_relaxed));
        if (!DisplayImageEditorProgressBar(done, uint32_t(analysis->analysisRowsTotal))) {
            SetResultIfNoError(kHostUserCanceledErr);
            REPORT_TRACE("DisplayImageEditorProgressBar returned false in ProcessImage(), *gResult set to %d.",
                         CurrentResult());
            return false;
        }
    }
}

// The task records of one stage: one tracked buffer of thread blocks.
class TaskRecords {
public:
    bool Allocate(uint64_t count, const char *failure) {
        const int16_t result = ReallocateBuffer(count * sizeof(ThreadBlock), &buffer_);
        if (result != 0) {
            SetResultIfNoError(result);
            DebugReport report = MakeReport(DEBUGKIND_TRACE);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            TraceMessage(report, failure, int(CurrentResult()));
#pragma GCC diagnostic pop
            return false;
        }
        blocks_ = static_cast<ThreadBlock *>(buffer_.data);
        for (uint64_t i = 0; i < count; ++i) new (&blocks_[i]) ThreadBlock{};
        count_ = count;
        return true;
    }
    ~TaskRecords() {
        for (uint64_t i = 0; i < count_; ++i) {
            DestroyThread(&blocks_[i]);
            blocks_[i].~ThreadBlock();
        }
        DeallocateBuffer(&buffer_);
    }
    ThreadBlock *blocks() { return blocks_; }
    uint64_t count() const { return count_; }

private:
    TrackedBuffer buffer_;
    ThreadBlock *blocks_ = nullptr;
    uint64_t count_ = 0;
};

// Runs the stage's tasks on the workers, showing the progress they queue. A failed start or a
// failed or cancelled wait raises the abort flag so that the remaining tasks stop early.
void RunStage(TaskRecords &tasks, const char *spawnFailure, const char *waitFailure) {
    StepFailureHandlers onFailure;
    onFailure.startFailed = [spawnFailure] {
        REPORT_DEBUG(kTitleUnexpected, "%s", spawnFailure);
        SetResultIfNoError(kHostInternalErr);
        FinalRenderAbortFlag = 1;
    };
    onFailure.waitFailed = [waitFailure] {
        if (CurrentResult() == 0) {
            REPORT_DEBUG(kTitleUnexpected, "%s", waitFailure);
            SetResultIfNoError(kHostInternalErr);
        }
        FinalRenderAbortFlag = 1;
    };
    RunParallelStep(tasks.blocks(), tasks.count(), true, onFailure);
}

template <typename Arguments>
Arguments *NewTaskArguments(const Arguments &value) {
    auto *arguments = static_cast<Arguments *>(std::malloc(sizeof(Arguments)));
    if (arguments) *arguments = value;
    return arguments;
}

void ArgumentsMissing(const char *message) {
    SetResultIfNoError(kHostMemFullErr);
    DebugReport report = MakeReport(DEBUGKIND_TRACE);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    TraceMessage(report, message, int(CurrentResult()));
#pragma GCC diagnostic pop
}

void TellOutOfRam() {
    if (CurrentResult() == kHostMemFullErr) REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "%s", kOutOfRam);
}

// The quarter-pixel offsets at which at least one painted star sits.
struct OffsetSet {
    bool marked[4][4] = {};
    uint32_t count = 0;
};

OffsetSet MarkPaintedOffsets(const FilterRun &run) {
    OffsetSet offsets;
    const uint32_t threshold = QuantityThreshold(*run.stars, run.parameters.quantity);
    const LightSource *stars = run.stars->Entries();
    for (int64_t i = 0; i < run.stars->count; ++i) {
        if (!LightSourceHasEffects(stars[i], threshold)) continue;
        const int64_t xq = (int64_t(std::trunc(4.0 * stars[i].x)) % 4 + 4) % 4;
        const int64_t yq = (int64_t(std::trunc(4.0 * stars[i].y)) % 4 + 4) % 4;
        if (!offsets.marked[xq][yq]) ++offsets.count;
        offsets.marked[xq][yq] = true;
    }
    return offsets;
}

uint32_t EnabledEffectKinds(const ParameterSet &p) {
    return uint32_t(p.intensity > 0 || p.secondarySpikeIntensity > 0) +
           uint32_t(p.softFlareIntensity > 0) + uint32_t(p.ringFlareIntensity > 0);
}

void GenerateShapes(const OffsetSet &offsets, uint32_t workers) {
    SubShapeQueue queue;
    for (int32_t xq = 0; xq < 4; ++xq)
        for (int32_t yq = 0; yq < 4; ++yq)
            if (offsets.marked[xq][yq]) queue.offsets.emplace_back(xq, yq);
    const uint64_t count = std::min<uint64_t>(workers, queue.offsets.size());
    TaskRecords tasks;
    if (!tasks.Allocate(count, "ReallocateBuffer failed for SubShape generation in ProcessImage(), *gResult set to %d."))
        return;
    for (uint64_t n = 0; n < count; ++n) {
        ThreadBlock &block = tasks.blocks()[n];
        block.task = CreateSubShapeTask;
        block.TaskArguments = NewTaskArguments(SubShapeTaskArguments{&queue});
        if (!block.TaskArguments)
            ArgumentsMissing("Couldn't allocate RAM for TaskArguments for SubShape generation in "
                             "ProcessImage(), *gResult set to %d.");
    }
    if (CurrentResult() != 0) return;
    RunStage(tasks, "SpawnMultipleThreads failure for subshape generation in ProcessImage().",
             "WaitForMultipleThreads failure for subshape generation in ProcessImage().");
}

// The strips of the painting stage: rows of at most the strip height (smaller than the image
// divided by the workers, so that a strip's planes and tile stay small), and never fewer than
// one row.
std::vector<ImageRect> PaintingStrips(const ImageRect &rect, uint32_t workers) {
    const int64_t height = int64_t(rect.bottom) - rect.top;
    const int64_t perWorker = height / int64_t(workers);
    const int64_t rows = std::max<int64_t>(1, std::min<int64_t>(perWorker, paintingStripRows));
    std::vector<ImageRect> strips;
    for (int64_t top = rect.top; top < rect.bottom; top += rows)
        strips.push_back({rect.left, int32_t(top), rect.right, int32_t(std::min<int64_t>(rect.bottom, top + rows))});
    return strips;
}

void PaintStrips(Image *image, const RenderingParameterSet *parameters, uint32_t workers) {
    PaintingStripQueue queue;
    queue.strips = PaintingStrips(image->imageRect, workers);
    // Each pass advances the star count once per worker in all, shared among the strips.
    queue.stepsPerPass = uint64_t(PaintedStars ? PaintedStars->count : 0) * workers;
    const uint64_t tasks = std::min<uint64_t>(workers, queue.strips.size());
    TaskRecords records;
    if (!records.Allocate(tasks, "ReallocateBuffer failed for effect painting in ProcessImage(), *gResult set to %d."))
        return;
    for (uint64_t i = 0; i < tasks; ++i) {
        ThreadBlock &block = records.blocks()[i];
        block.task = GenerateEffectsIntoHostImageTask;
        block.TaskArguments = NewTaskArguments(PaintingTaskArguments{image, parameters, image->imageRect, &queue});
        if (!block.TaskArguments)
            ArgumentsMissing("Couldn't allocate RAM for TaskArguments for effect painting in "
                             "ProcessImage(), *gResult set to %d.");
    }
    if (CurrentResult() != 0) return;
    RunStage(records, "SpawnMultipleThreads failure for effect painting in ProcessImage().",
             "WaitForMultipleThreads failure for effect painting in ProcessImage().");
}

// Marks a channel equal to its previous value as "leave unchanged"; true when it changed.
bool KeepUnchanged(uint32_t before, uint32_t *after) {
    if (*after != before) return true;
    *after = kUnchanged;
    return false;
}

// Blacks the strip out, keeping the image's alpha and mask.
void BlackOut(Image *image, const ImageRect &strip) {
    const ImageSample black{0, 0, 0, kUnchanged, kUnchanged};
    FillImageRect(image, black, IntersectRects(strip, image->imageRect));
}

// Whether a black pixel of this mode and profile is still black in the target profile.
bool BlackConvertsToBlack(uint32_t mode, cmsHPROFILE profile, cmsHPROFILE target) {
    Image probe;
    const ImageRect one{0, 0, 1, 1};
    bool black = false;
    if (CreateImage(&probe, one, one, mode, profile, false, false)) {
        FillImageRect(&probe, ImageSample{0, 0, 0, kFullFraction, kFullFraction}, one);
        if (ConvertColorOf(&probe, target, false)) {
            ImageSample s;
            probe.InputImage(&probe, &s, 0, 0);
            black = (s.red | s.green | s.blue) == 0;
        }
    }
    DestroyImage(&probe);
    return black;
}

// Screens the strip's effect tile onto the image (after blacking the strip out when only the
// effects are wanted). Alpha and mask of the image are kept.
// 16-bit RGB images are read and written in place, with the decode table and the encoder of
// their pixel functions, so the pixels are the same; only the channels the screen changed are
// written.
void CompositeRgb16(const Image &tile, Image *image, const ImageRect &area) {
    const int32_t *decode = image->gammaTables.decode16;
    const ChannelEncoder &encoder = image->encoders->encode16;
    // The tile's own samples are read where they are, decoded as its pixel reader decodes them
    // (the area lies inside the tile); codes of zero are black there.
    const int32_t *tileDecode = tile.gammaTables.decode16;
    const bool tileDirect = tile.mode == IMAGEMODE_RGB16 && tileDecode && tileDecode[0] == 0;
    const FixedTables &fixed = GetFixedTables();
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            ImageSample source;
            if (tileDirect) {
                const auto *effect = reinterpret_cast<const uint16_t *>(PixelAddress(&tile, x, y));
                if ((effect[0] | effect[1] | effect[2]) == 0) continue;
                source = {uint32_t(tileDecode[effect[0]]), uint32_t(tileDecode[effect[1]]),
                          uint32_t(tileDecode[effect[2]]), fixed.fraction16[effect[3]], kFullFraction};
            } else {
                tile.InputImage(&tile, &source, x, y);
            }
            if ((source.red | source.green | source.blue) == 0) continue;
            auto *stored = reinterpret_cast<uint16_t *>(PixelAddress(image, x, y));
            ImageSample destination{uint32_t(decode[stored[0]]), uint32_t(decode[stored[1]]),
                                    uint32_t(decode[stored[2]]), 0, 0};
            const uint32_t before[3] = {destination.red, destination.green, destination.blue};
            ScreenPixel(&destination, &source);
            const uint32_t after[3] = {destination.red, destination.green, destination.blue};
            for (int k = 0; k < 3; ++k)
                if (after[k] != before[k]) stored[k] = uint16_t(after[k] > 0xFFFFFE ? 65535 : encoder.Encode(after[k]));
        }
    }
}

void CompositeStrip(const Image &tile, Image *image, const ImageRect &strip, bool effectsOnly) {
    const ImageRect area = IntersectRects(IntersectRects(tile.imageRect, image->imageRect), strip);
    if (effectsOnly) BlackOut(image, strip);
    if (image->mode == IMAGEMODE_RGB16 && image->encoders && image->gammaTables.decode16) {
        CompositeRgb16(tile, image, area);
        return;
    }
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            ImageSample source, destination;
            tile.InputImage(&tile, &source, x, y);
            // A black source screens to the destination itself: most of the sky.
            if ((source.red | source.green | source.blue) == 0) continue;
            image->InputImage(image, &destination, x, y);
            const ImageSample before = destination;
            BlendPixel(&destination, &source, BLENDMODE_SCREEN);
            // A channel the effect did not change keeps the host's sample to the last bit.
            // Every channel is checked (no short cut): each one left alone is marked unchanged.
            const bool redChanged = KeepUnchanged(before.red, &destination.red);
            const bool greenChanged = KeepUnchanged(before.green, &destination.green);
            const bool blueChanged = KeepUnchanged(before.blue, &destination.blue);
            if (!redChanged && !greenChanged && !blueChanged) continue;
            destination.alpha = destination.mask = kUnchanged;
            image->OutputImage(image, &destination, x, y);
        }
    }
}

// Converts the tile's touched pixels (the rest is black, which stays black) into the image's
// space, then screens them onto the image.
void ConvertAndCompositeTouched(Image *tile, const EffectAccumulator &sums, Image *image, const ImageRect &strip,
                                bool effectsOnly) {
    const ImageRect area = IntersectRects(IntersectRects(tile->imageRect, image->imageRect), strip);
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuMs();
    const uint32_t format = GetImageColorTransform(tile);
    cmsHTRANSFORM transform = GetColorTransform(tile->profile, format, image->profile, format);
    if (transform == nullptr) {
        REPORT_DEBUG(kTitleUnexpected, "ConvertColorOf() - NULL color transform, no transform performed.");
        return;
    }
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const int32_t left = std::max(area.left, sums.TouchedLeft(y)), right = std::min(area.right, sums.TouchedRight(y));
        if (left >= right) continue;
        ColorStripArguments row{tile, {left, y, right, y + 1}, tile, {left, y, right, y + 1}, transform};
        ConvertColorStripTask(&row);
    }
    if (!SetImageProfile(tile, image->profile, tile->edgeClamped)) return;
    colorConversionMicroseconds += int64_t(MillisecondsSince(start) * 1000.0);
    CountThreadCpu(colorCpuMicroseconds, cpu);
    const double composite = ThreadCpuMs();
    if (effectsOnly) BlackOut(image, strip);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const int32_t left = std::max(area.left, sums.TouchedLeft(y)), right = std::min(area.right, sums.TouchedRight(y));
        if (left >= right) continue;
        CompositeStrip(*tile, image, {left, y, right, y + 1}, false);
    }
    CountThreadCpu(compositeCpuMicroseconds, composite);
}

// One strip: paints its tile, converts it and screens it onto the image.
void PaintStrip(Image *image, const RenderingParameterSet &parameters, const ImageRect &strip, int64_t stepsPerPass,
                bool blackStaysBlack, bool anyEffects, Image *tile, EffectAccumulator *sums) {
    if (CurrentResult() != 0) return;
    const bool effectsOnly = parameters.settings.outputSpikesOnly != 0;
    // A tile no effect reaches is black; when black stays black in the image's space, its
    // conversion and screening change nothing and are left out (most of a strip's cost). When
    // no star carries an effect at all, the tile is not even made.
    if (!anyEffects && blackStaysBlack) {
        if (AdvanceEffectTileProgress(strip, parameters, stepsPerPass) && effectsOnly) BlackOut(image, strip);
        return;
    }
    const cmsHPROFILE working = IsGrayscaleImage(*image) ? GetGrayWorkingProfile() : GetWorkingProfile();
    if (!CreateImage(tile, strip, strip, image->mode, working, false, false)) {
        if (SetResultIfNoError(kHostUnknownErr))
            REPORT_TRACE("CreateImage failed in GenerateEffectsIntoHostImageTask(), *gResult set to %d.",
                         int(kHostUnknownErr));
        return;
    }
    bool reached = false;
    const double paint = ThreadCpuMs();
    if (!CreateEffectTile(tile, strip, parameters, &reached, {sums, stepsPerPass}) &&
        SetResultIfNoError(kHostUnknownErr)) {
        REPORT_TRACE("CreateEffectTile failed in GenerateEffectsIntoHostImageTask(), *gResult set to %d.",
                     int(kHostUnknownErr));
    }
    CountThreadCpu(paintCpuMicroseconds, paint);
    paintedPixels += sums->PaintedPixels();
    if (CurrentResult() != 0) return;
    if (blackStaysBlack) {
        if (sums->AnyTouched())
            ConvertAndCompositeTouched(tile, *sums, image, strip, effectsOnly);
        else if (effectsOnly)
            BlackOut(image, strip);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuMs();
    ConvertColorOf(tile, image->profile, false);
    colorConversionMicroseconds += int64_t(MillisecondsSince(start) * 1000.0);
    CountThreadCpu(colorCpuMicroseconds, cpu);
    const double composite = ThreadCpuMs();
    if (CurrentResult() == 0) CompositeStrip(*tile, image, strip, effectsOnly);
    CountThreadCpu(compositeCpuMicroseconds, composite);
}

}  // namespace

void SetPaintingStripRows(uint32_t rows) { paintingStripRows = rows ? rows : kPaintingStripRows; }

void SetPaintingThreadCount(uint32_t count) { paintingThreadCount = count; }

RenderStatistics LastRenderStatistics() { return statistics; }

void CountPaintedPixels(uint64_t count) { paintedPixels.fetch_add(count, std::memory_order_relaxed); }

uint32_t CreateSubShapeTask(void *arguments) {
    SubShapeQueue &queue = *static_cast<const SubShapeTaskArguments *>(arguments)->queue;
    for (uint64_t i = queue.next++; i < queue.offsets.size() && CurrentResult() == 0; i = queue.next++) {
        const auto [xq, yq] = queue.offsets[i];
        if (!GenerateFinalEffectShapes(xq, yq) && SetResultIfNoError(kHostMemFullErr)) {
            REPORT_TRACE("GenerateFinalEffectShapes failure (presumably memory shortage) in "
                         "CreateSubShapeTask(), *gResult set to %d.",
                         int(kHostMemFullErr));
        }
    }
    return 0;
}

uint32_t GenerateEffectsIntoHostImageTask(void *arguments) {
    const auto *task = static_cast<const PaintingTaskArguments *>(arguments);
    if (CurrentResult() != 0) return 0;
    Image *image = task->image;
    const cmsHPROFILE working = IsGrayscaleImage(*image) ? GetGrayWorkingProfile() : GetWorkingProfile();
    const bool blackStaysBlack = BlackConvertsToBlack(image->mode, working, image->profile);
    const bool anyEffects = AnyStarCarriesEffects(*task->parameters);
    Image tile;
    EffectAccumulator sums;
    if (!task->queue) {
        PaintStrip(image, *task->parameters, task->strip, -1, blackStaysBlack, anyEffects, &tile, &sums);
    } else {
        PaintingStripQueue &queue = *task->queue;
        const uint64_t count = queue.strips.size();
        for (uint64_t i = queue.next++; i < count && CurrentResult() == 0; i = queue.next++) {
            const int64_t steps = int64_t((i + 1) * queue.stepsPerPass / count - i * queue.stepsPerPass / count);
            PaintStrip(image, *task->parameters, queue.strips[i], steps, blackStaysBlack, anyEffects, &tile, &sums);
        }
    }
    DestroyImage(&tile);
    return 0;
}

int16_t ProcessImage(const FilterRun &run) {
    Image image = *run.image;  // the record only: the pixels are shared and changed in place
    const RenderingParameterSet parameters = FinalRenderingParameters(run.parameters);

    statistics = RenderStatistics{};
    colorConversionMicroseconds = 0;
    paintCpuMicroseconds = colorCpuMicroseconds = compositeCpuMicroseconds = 0;
    double cpu = ProcessCpuMs();
    paintedPixels = 0;
    auto start = std::chrono::steady_clock::now();
    if (!WaitForAnalysis(run.analysis)) return CurrentResult();
    statistics.analysisWaitMs = MillisecondsSince(start);
    statistics.analysisWaitCpuMs = ProcessCpuMs() - cpu;
    if (CurrentResult() != 0) return CurrentResult();

    BeginEffectRun(run);
    // The shapes generated from here on keep only their span form; shapes generated later (by
    // tests, or a preview in the same process) keep their pixel lists again.
    struct CompactWhileRendering {
        CompactWhileRendering() { CompactEffectShapes = true; }
        ~CompactWhileRendering() { CompactEffectShapes = false; }
    } compact;
    SetEffectShapeParameters(parameters);

    const OffsetSet offsets = MarkPaintedOffsets(run);
    const uint32_t workers = PaintingWorkers();
    const uint64_t total = uint64_t(EnabledEffectKinds(parameters.settings)) *
                               uint64_t(run.stars->count) * workers +
                           4ull * offsets.count;
    if (!StartImageEditorProgress(uint32_t(std::min<uint64_t>(total, 0xFFFFFFFF)))) {
        SetResultIfNoError(kHostUserCanceledErr);
        REPORT_TRACE("DisplayImageEditorProgressBar returned false in ProcessImage(), *gResult set to %d.",
                     CurrentResult());
        return CurrentResult();
    }

    start = std::chrono::steady_clock::now();
    cpu = ProcessCpuMs();
    if (offsets.count > 0) GenerateShapes(offsets, workers);
    statistics.shapesMs = MillisecondsSince(start);
    statistics.shapesCpuMs = ProcessCpuMs() - cpu;
    statistics.shapeBytes = ShapeSpanBytes();
    if (CurrentResult() != 0) {
        TellOutOfRam();
        return CurrentResult();
    }
    start = std::chrono::steady_clock::now();
    cpu = ProcessCpuMs();
    PaintStrips(&image, &parameters, workers);
    statistics.paintingMs = MillisecondsSince(start);
    statistics.paintingCpuMs = ProcessCpuMs() - cpu;
    statistics.paintCpuMs = double(paintCpuMicroseconds.load()) / 1000.0;
    statistics.colorCpuMs = double(colorCpuMicroseconds.load()) / 1000.0;
    statistics.compositeCpuMs = double(compositeCpuMicroseconds.load()) / 1000.0;
    statistics.colorConversionMs = double(colorConversionMicroseconds.load()) / 1000.0;
    statistics.paintedPixels = paintedPixels.load();
    TellOutOfRam();
    if (CurrentResult() != 0) return CurrentResult();
    start = std::chrono::steady_clock::now();
    if (run.writeImage) run.writeImage(&image);
    statistics.writeMs = MillisecondsSince(start);
    statistics.peakTrackedBytes = GetBufferUsage().peakUsage;
    return CurrentResult();
}
