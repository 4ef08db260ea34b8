/*
 * Runs a callable over bands of an index range. DivideIntoBands splits the range, and a single
 * band runs inline on the caller's thread. Otherwise each band gets a ThreadBlock that points at a
 * BandCall in a local vector, and all of them go through RunParallelStep. Every block is destroyed
 * before returning, whatever the outcome.
 */
#include "runtime/parallel_rows.h"

#include <vector>

namespace {

struct BandCall {
    const std::function<void(const RowBandTask &)> *body;
    RowBandTask task;
};

uint32_t RunBand(void *arguments) {
    const auto *call = static_cast<const BandCall *>(arguments);
    (*call->body)(call->task);
    return 0;
}

void KeepBandCall(void *) {}  // the calls live in ParallelRows' frame

}  // namespace

StepOutcome ParallelRows(int64_t top, int64_t bottom,
                         const std::function<void(const RowBandTask &)> &body,
                         const ParallelRowsOptions &options) {
    if (bottom <= top) return StepOutcome::Done;
    const uint64_t maxBands = options.maxBands ? options.maxBands : StepWorkerCount(0);
    std::vector<RowBand> rows(maxBands);
    const uint64_t count = DivideIntoBands(top, bottom, maxBands, rows.data());
    if (count == 1) {
        body({rows[0], 0, 1});
        return StepOutcome::Done;
    }
    // calls is sized once and never grows, so the &calls[i] pointers stored in the blocks stay
    // valid while the threads run.
    std::vector<BandCall> calls(count);
    std::vector<ThreadBlock> blocks(count);
    for (uint64_t i = 0; i < count; ++i) {
        calls[i] = {&body, {rows[i], i, count}};
        blocks[i].task = RunBand;
        blocks[i].TaskArguments = &calls[i];
        blocks[i].freeTaskArguments = KeepBandCall;
        blocks[i].index = i;
    }
    const StepOutcome outcome =
        RunParallelStep(blocks.data(), count, options.withProgress, options.onFailure);
    for (ThreadBlock &block : blocks) DestroyThread(&block);
    return outcome;
}
