// vexolite apply over one file or many: where each result goes, and the loop that reads,
// filters and writes them one after another, going on past a file that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli_memory.h"
#include "cli_options.h"
#include "cli_selection.h"
#include "hostkit/host_session.h"

struct BatchPlan {
    std::vector<std::pair<std::string, std::string>> files;  // input -> output
    SelectionOptions selection;
    SelectionMask mask;
    // The filter starts while a file's pixels are still being read (for the dialog, which then
    // opens at once); the host hands them over when the filter first asks for them.
    bool readWhileFiltering = false;
    // The memory each file's run may take; a file that would need more is refused from its header.
    vexolite_files::MemoryBudget budget{vexolite_files::AvailableMemoryBytes(), false};
};

// Works out the outputs: with one input and -o naming no folder the result is that file;
// otherwise -o is a folder (created when it ends with '/') and each result takes its input's
// name. A result never replaces an input, the mask or another result (cli_output_safety.h). Returns kExitOk, or an exit code after printing
// the error.
int PlanBatch(const std::vector<std::string> &inputs, const std::string &output, const SelectionOptions &selection,
              BatchPlan &plan);

// Checks every output before the first file is read: known extension, writable folder, no folder
// or read-only file in the way. kExitOk, or after printing the first problem kExitUsage for an
// unknown extension and kExitFailure for the others.
int CheckBatchTargets(const BatchPlan &plan);
// Reads the --mask image (within the module's size limit and the memory budget) into the plan.
int ReadBatchMask(BatchPlan &plan, const hostkit::FilterModule &module);

struct BatchOutcome {
    int succeeded = 0;
    int failed = 0;
    int exitCode = 0;
};

// Runs the filter on one document with the given host options; returns the filter's result.
using FilterRunner = std::function<int16_t(hostkit::Document &document, hostkit::HostOptions options)>;

// Runs `write`, which writes `output`, and returns its result: the place for a window that shows
// the write (empty: the write just runs).
using WriteRunner = std::function<bool(const std::string &output, const std::function<bool()> &write)>;

// Processes the files in order. Each failure is one line on stderr; with several files a summary
// ends the run. Stops when `cancelled` says so (exit code 4).
BatchOutcome RunBatch(const BatchPlan &plan, const hostkit::FilterModule &module, bool quiet,
                      const FilterRunner &runFilter, const std::function<bool()> &cancelled,
                      const WriteRunner &runWrite = {});

// What a cancelled single-file run says.
inline constexpr const char *kCancelledText = "Cancelled; nothing was written.";

// The text for a filter result other than 0.
const char *FilterResultText(int16_t result);
