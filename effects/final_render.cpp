#include "effects/final_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "color/color_convert.h"
#include "color/color_management.h"
#include "color/color_strips.h"
#include "color/transform_cache.h"
#include "detect/light_source_table.h"
#include "detect/star_analysis.h"
#include "effects/blend_pixel.h"
#include "effects/effect_accumulator.h"
#include "effects/effect_painting.h"
#include "effects/effect_run.h"
#include "effects/effect_shapes.h"
#include "hostkit/filter_abi.h"
#include "image/channel_encoders.h"
#include "image/gamma_tables.h"
#include "runtime/debug_report.h"
#include "runtime/parallel_rows.h"
#include "runtime/run_progress.h"
#include "runtime/run_status.h"

namespace {

constexpr uint32_t kAnalysisWaitSlice = 20;  // milliseconds
const char *const kOutOfRam = "Out of RAM.  Operation could not be completed.";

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

// Runs `tasks` tasks of a stage on the workers (one runs on this thread), showing the progress
// they queue. A failed start or a failed or cancelled wait raises the run's abort flag so that
// the remaining tasks stop early.
void RunStage(EffectRun &run, uint64_t tasks, const std::function<void()> &task, const char *spawnFailure,
              const char *waitFailure) {
    ParallelRowsOptions options;
    options.maxBands = tasks;
    options.withProgress = true;
    options.onFailure.startFailed = [&run, spawnFailure] {
        REPORT_DEBUG(kTitleUnexpected, "%s", spawnFailure);
        SetResultIfNoError(kHostInternalErr);
        run.FinalRenderAbortFlag = 1;
    };
    options.onFailure.waitFailed = [&run, waitFailure] {
        if (CurrentResult() == 0) {
            REPORT_DEBUG(kTitleUnexpected, "%s", waitFailure);
            SetResultIfNoError(kHostInternalErr);
        }
        run.FinalRenderAbortFlag = 1;
    };
    ParallelRows(0, int64_t(tasks), [&task](const RowBandTask &) { task(); }, options);
}

void TellOutOfRam() {
    if (CurrentResult() == kHostMemFullErr) REPORT_USER(MB_ICONERROR_FLAG, kTitleExiting, "%s", kOutOfRam);
}

// The quarter-pixel offsets at which at least one painted star sits.
struct OffsetSet {
    bool marked[4][4] = {};
    uint32_t count = 0;
};

OffsetSet MarkPaintedOffsets(const EffectRun &run) {
    OffsetSet offsets;
    const uint32_t threshold = QuantityThreshold(*run.stars, run.shapeParameters.settings.quantity);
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

// The quarter-pixel offsets whose shape variants the stage generates, taken one after another
// by its tasks.
struct SubShapeQueue {
    std::vector<std::pair<int32_t, int32_t>> offsets;  // (xq, yq)
    std::atomic<uint64_t> next{0};
};

// One task of shape generation: variants for offsets of the queue until none is left.
void CreateSubShapeTask(EffectRun &run, SubShapeQueue &queue) {
    for (uint64_t i = queue.next++; i < queue.offsets.size() && CurrentResult() == 0; i = queue.next++) {
        const auto [xq, yq] = queue.offsets[i];
        if (!GenerateFinalEffectShapes(run, xq, yq) && SetResultIfNoError(kHostMemFullErr)) {
            REPORT_TRACE("GenerateFinalEffectShapes failure (presumably memory shortage) in "
                         "CreateSubShapeTask(), *gResult set to %d.",
                         int(kHostMemFullErr));
        }
    }
}

// The shape variants at the marked offsets, taken one after another by as many tasks as
// workers, so that only that many variants are being built (each with its pixel list in memory)
// at a time.
void GenerateShapes(EffectRun &run, const OffsetSet &offsets, uint32_t workers) {
    SubShapeQueue queue;
    for (int32_t xq = 0; xq < 4; ++xq)
        for (int32_t yq = 0; yq < 4; ++yq)
            if (offsets.marked[xq][yq]) queue.offsets.emplace_back(xq, yq);
    RunStage(run, std::min<uint64_t>(workers, queue.offsets.size()), [&] { CreateSubShapeTask(run, queue); },
             "SpawnMultipleThreads failure for subshape generation in ProcessImage().",
             "WaitForMultipleThreads failure for subshape generation in ProcessImage().");
}

// The strips of the painting stage: rows of at most `stripRows` (smaller than the image
// divided by the workers, so that a strip's planes and tile stay small), and never fewer than
// one row.
std::vector<ImageRect> PaintingStrips(const ImageRect &rect, uint32_t workers, uint32_t stripRows) {
    const int64_t height = int64_t(rect.bottom) - rect.top;
    const int64_t perWorker = height / int64_t(workers);
    const int64_t rows = std::max<int64_t>(1, std::min<int64_t>(perWorker, stripRows ? stripRows : kPaintingStripRows));
    std::vector<ImageRect> strips;
    for (int64_t top = rect.top; top < rect.bottom; top += rows)
        strips.push_back({rect.left, int32_t(top), rect.right, int32_t(std::min<int64_t>(rect.bottom, top + rows))});
    return strips;
}

// Marks a channel the effect did not brighten as "leave unchanged"; true when it brightened.
// Effects only add light: a float sample above full scale (an HDR star core) would be screened
// and written down to full scale, and keeps its value instead.
bool KeepUnchanged(uint32_t before, uint32_t *after) {
    if (*after > before) return true;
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
    if (effectsOnly) BlackOut(image, strip);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const int32_t left = std::max(area.left, sums.TouchedLeft(y)), right = std::min(area.right, sums.TouchedRight(y));
        if (left >= right) continue;
        CompositeStrip(*tile, image, {left, y, right, y + 1}, false);
    }
}

// What every strip of the painting stage shares.
struct StripPainting {
    EffectRun &run;
    Image *image;
    bool blackStaysBlack;  // black effect tiles stay black in the image's space
    bool anyEffects;       // some star carries an enabled effect
};

// One strip: paints its tile, converts it and screens it onto the image.
void PaintStrip(const StripPainting &p, const ImageRect &strip, int64_t stepsPerPass, Image *tile,
                EffectAccumulator *sums) {
    if (CurrentResult() != 0) return;
    Image *image = p.image;
    const bool effectsOnly = p.run.shapeParameters.settings.outputSpikesOnly != 0;
    // A tile no effect reaches is black; when black stays black in the image's space, its
    // conversion and screening change nothing and are left out (most of a strip's cost). When
    // no star carries an effect at all, the tile is not even made.
    if (!p.anyEffects && p.blackStaysBlack) {
        if (AdvanceEffectTileProgress(p.run, strip, stepsPerPass) && effectsOnly) BlackOut(image, strip);
        return;
    }
    const cmsHPROFILE working = IsGrayscaleImage(*image) ? GetStandardGrayProfile() : GetWorkingProfile();
    if (!CreateImage(tile, strip, strip, image->mode, working, false, false)) {
        if (SetResultIfNoError(kHostUnknownErr))
            REPORT_TRACE("CreateImage failed in GenerateEffectsIntoHostImageTask(), *gResult set to %d.",
                         int(kHostUnknownErr));
        return;
    }
    bool reached = false;
    if (!CreateEffectTile(p.run, tile, strip, &reached, {sums, stepsPerPass}) &&
        SetResultIfNoError(kHostUnknownErr)) {
        REPORT_TRACE("CreateEffectTile failed in GenerateEffectsIntoHostImageTask(), *gResult set to %d.",
                     int(kHostUnknownErr));
    }
    if (CurrentResult() != 0) return;
    if (p.blackStaysBlack) {
        if (sums->AnyTouched())
            ConvertAndCompositeTouched(tile, *sums, image, strip, effectsOnly);
        else if (effectsOnly)
            BlackOut(image, strip);
        return;
    }
    ConvertColorOf(tile, image->profile, false);
    if (CurrentResult() == 0) CompositeStrip(*tile, image, strip, effectsOnly);
}

// The strips of the painting stage, taken one after another by its tasks.
struct PaintingStripQueue {
    std::vector<ImageRect> strips;
    std::atomic<uint64_t> next{0};
    uint64_t stepsPerPass = 0;  // progress of each effect pass over all strips
};

// One painting task: strips of the queue until none is left, with a tile and sums of its own
// kept from strip to strip.
void GenerateEffectsIntoHostImageTask(const StripPainting &painting, PaintingStripQueue &queue) {
    Image tile;
    EffectAccumulator sums;
    const uint64_t count = queue.strips.size();
    for (uint64_t i = queue.next++; i < count && CurrentResult() == 0; i = queue.next++) {
        const int64_t steps = int64_t((i + 1) * queue.stepsPerPass / count - i * queue.stepsPerPass / count);
        PaintStrip(painting, queue.strips[i], steps, &tile, &sums);
    }
    DestroyImage(&tile);
}

// Paints the image strip by strip on as many tasks as workers.
void PaintStrips(EffectRun &run, Image *image, const ImageRect &painted, uint32_t workers, uint32_t stripRows) {
    PaintingStripQueue queue;
    queue.strips = PaintingStrips(painted, workers, stripRows);
    // Each pass advances the star count once per worker in all, shared among the strips.
    queue.stepsPerPass = uint64_t(run.stars->count) * workers;
    const cmsHPROFILE working = IsGrayscaleImage(*image) ? GetStandardGrayProfile() : GetWorkingProfile();
    const StripPainting painting{run, image, BlackConvertsToBlack(image->mode, working, image->profile),
                                 AnyStarCarriesEffects(run)};
    RunStage(run, std::min<uint64_t>(workers, queue.strips.size()),
             [&] { GenerateEffectsIntoHostImageTask(painting, queue); },
             "SpawnMultipleThreads failure for effect painting in ProcessImage().",
             "WaitForMultipleThreads failure for effect painting in ProcessImage().");
}

}  // namespace

int16_t ProcessImage(const FilterRun &record) {
    Image image = *record.image;  // the record only: the pixels are shared and changed in place
    if (!WaitForAnalysis(record.analysis)) return CurrentResult();
    if (CurrentResult() != 0) return CurrentResult();

    EffectRun run(record);
    // The shapes of the final render keep only their span form.
    run.CompactEffectShapes = true;

    const OffsetSet offsets = MarkPaintedOffsets(run);
    const uint32_t workers = StepWorkerCount(record.paintingThreads);
    const uint64_t total = uint64_t(EnabledEffectKinds(run.shapeParameters.settings)) *
                               uint64_t(run.stars->count) * workers +
                           4ull * offsets.count;
    if (!StartImageEditorProgress(uint32_t(std::min<uint64_t>(total, 0xFFFFFFFF)))) {
        SetResultIfNoError(kHostUserCanceledErr);
        REPORT_TRACE("DisplayImageEditorProgressBar returned false in ProcessImage(), *gResult set to %d.",
                     CurrentResult());
        return CurrentResult();
    }

    if (offsets.count > 0) GenerateShapes(run, offsets, workers);
    if (CurrentResult() != 0) {
        TellOutOfRam();
        return CurrentResult();
    }
    const ImageRect painted = IsEmptyRect(record.paintedRect) ? image.imageRect
                                                              : IntersectRects(record.paintedRect, image.imageRect);
    PaintStrips(run, &image, painted, workers, record.paintingStripRows);
    TellOutOfRam();
    if (CurrentResult() != 0) return CurrentResult();
    if (record.writeImage) record.writeImage(&image);
    return CurrentResult();
}
