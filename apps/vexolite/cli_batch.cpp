#include "cli_batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "cli_common.h"
#include "cli_output_safety.h"
#include "files/background_image_read.h"
#include "files/image_files.h"
#include "files/memory_budget.h"

namespace fs = std::filesystem;

namespace {

bool NamesFolder(const std::string &output, size_t inputCount) {
    std::error_code error;
    return inputCount > 1 || output.back() == '/' || fs::is_directory(output, error);
}

// Creates the folder when missing and the name ends with '/'; kExitOk or a printed error.
int PrepareFolder(const std::string &folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return kExitOk;
    if (fs::exists(folder, error))
        return PrintError(folder + ": not a folder; with several input files -o names a folder"), kExitUsage;
    if (folder.back() != '/')
        return PrintError("with several input files -o must name a folder (end it with /): " + folder), kExitUsage;
    if (!fs::create_directories(folder, error))
        return PrintError(folder + ": cannot create the folder: " + error.message()), kExitFailure;
    return kExitOk;
}

bool IsFolder(const std::string &path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Everything about one file short of running the filter, including whether its result can be
// stored as asked; false with a one-line error. The module's side limit and the memory the run
// would need are checked against the size the file declares, before its pixels are read.
// With `background`, the pixels may still be coming when it returns (background.Start true):
// what is checked here needs only the file's header.
bool PrepareFile(const std::string &input, const std::string &output, const BatchPlan &plan,
                 const hostkit::FilterModule &module, hostkit::Document &document, ImageFileDetails &details,
                 hostkit::HostOptions &options, BackgroundImageRead *background, std::string &error) {
    const ImageReadLimits limits = CommandReadLimits(module, plan.budget);
    if (!background || !background->Start(input, document, details, limits)) {
        if (!ReadImageFile(input, document, details, limits, error)) return false;
        details.floatScaling = ScaleFloatCountsToUnit(document);
        if (!details.floatScaling.refusal.empty()) return error = FloatScalingNote(input, details.floatScaling, true), false;
        if (details.colourMosaic && plan.selection.strict)
            return error = input + ": a raw colour-filter-array (mosaic) frame; effects belong on a debayered image", false;
        if (details.colourMosaic)
            PrintError(input + ": warning: a raw colour-filter-array (mosaic) frame; effects belong on a debayered image");
        if (const std::string note = FloatScalingNote(input, details.floatScaling, true); !note.empty()) PrintError(note);
    }
    std::string reason;
    if (!module.AcceptsMode(document.imageMode))
        reason = std::string(hostkit::ModeName(document.imageMode)) + " images are not supported by the filter";
    else
        ApplySelection(plan.selection, plan.mask, document, options, reason);
    if (!reason.empty()) {
        error = input + ": " + reason;
        return false;
    }
    return CheckImageFileCanStore(output, document, error);
}

}  // namespace

const char *FilterResultText(int16_t result) {
    switch (result) {
        case kHostUserCanceledErr: return "cancelled";
        case kHostMemFullErr: return "out of memory";
        case kHostParamErr: return "the filter could not process this image";
        default: return "the filter failed";
    }
}

int PlanBatch(const std::vector<std::string> &inputs, const std::string &output, const SelectionOptions &selection,
              BatchPlan &plan) {
    plan.selection = selection;
    // One rule for one file and many: no result replaces any input, the mask or another result,
    // whatever name reaches it (a link in the results folder to the next input included).
    OutputGuard guard;
    for (const std::string &input : inputs) guard.Reads(input, "the input");
    if (!selection.maskPath.empty()) guard.Reads(selection.maskPath, "the mask");
    if (!NamesFolder(output, inputs.size())) {
        if (int code = guard.Claim(output, "the result", output, "a result"); code != kExitOk) return code;
        plan.files = {{inputs.front(), output}};
    } else {
        if (int code = PrepareFolder(output); code != kExitOk) return code;
        std::map<std::string, std::string> claimed;  // output -> input
        for (const std::string &input : inputs) {
            const fs::path target = fs::path(output) / fs::path(input).filename();
            const auto [at, fresh] = claimed.emplace(target.lexically_normal().string(), input);
            if (!fresh)
                return PrintError(at->second + " and " + input + " would both be written to " + at->first), kExitUsage;
            if (int code = guard.Claim(target.string(), "the result", target.string(), "a result", "folder");
                code != kExitOk)
                return code;
            plan.files.emplace_back(input, target.string());
        }
    }
    return kExitOk;
}

int CheckBatchTargets(const BatchPlan &plan) {
    for (const auto &[input, output] : plan.files) {
        std::string error;
        // A folder among the inputs has no result; the batch reports it as a folder in its turn.
        if (IsFolder(input)) continue;
        // A name the program cannot write is a mistake on the command line, as other usage errors.
        if (!CheckImageFileTarget(output, error))
            return PrintError(error), HasImageFileExtension(output) ? kExitFailure : kExitUsage;
    }
    return kExitOk;
}

int ReadBatchMask(BatchPlan &plan, const hostkit::FilterModule &module) {
    std::string error;
    if (!plan.selection.maskPath.empty() &&
        !ReadSelectionMask(plan.selection.maskPath, CommandReadLimits(module, plan.budget), plan.mask, error))
        return PrintError(error), kExitFailure;
    return kExitOk;
}

BatchOutcome RunBatch(const BatchPlan &plan, const hostkit::FilterModule &module, bool quiet,
                      const FilterRunner &runFilter, const std::function<bool()> &cancelled,
                      const WriteRunner &runWrite) {
    BatchOutcome outcome;
    std::vector<std::string> failedNames;
    bool stopped = false;
    for (const auto &[input, output] : plan.files) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        hostkit::Document document;
        ImageFileDetails details;
        hostkit::HostOptions options;
        // A document whose filter run fails is dropped unwritten, so the output may go straight
        // into it: no working copy of the whole image.
        options.outputInPlace = true;
        std::string error;
        BackgroundImageRead background;
        bool done = PrepareFile(input, output, plan, module, document, details, options,
                                plan.readWhileFiltering ? &background : nullptr, error);
        if (done) {
            if (background.started()) options.waitForPixels = [&background] { return background.Wait(); };
            int16_t result = runFilter(document, std::move(options));
            if (result != 0)
                error = input + ": " + FilterResultText(result) + " (result " + std::to_string(result) + ")";
            // A read that failed under the filter is what the user needs to hear of (the filter
            // only saw that it could not have the pixels); the result is not written.
            if (!background.Wait() && result != kHostUserCanceledErr) {
                error = background.error();
                if (result == 0) result = kHostParamErr;
            }
            if (result == kHostUserCanceledErr) {
                PrintError(plan.files.size() > 1 ? input + ": cancelled; " + output + " was not written"
                                                 : std::string(kCancelledText));
                stopped = true;
                break;
            }
            if (result == 0) ReturnFloatsToCounts(document, details.floatScaling);
            // A named reference: structured bindings cannot be captured by every compiler in use.
            const std::string &target = output;
            const auto write = [&] { return WriteImageFile(target, document, details, error); };
            done = result == 0 && (runWrite ? runWrite(output, write) : write());
            // A stop asked for while the result was written: the write left the target as it was.
            if (!done && result == 0 && cancelled()) {
                PrintError(plan.files.size() > 1 ? input + ": cancelled; " + output + " was not written"
                                                 : std::string(kCancelledText));
                stopped = true;
                break;
            }
        }
        if (!done) {
            PrintError(error);
            failedNames.push_back(input);
            ++outcome.failed;
            continue;
        }
        ++outcome.succeeded;
        if (!quiet) std::printf("%s -> %s\n", PrintableText(input).c_str(), PrintableText(output).c_str());
    }

    const size_t total = plan.files.size();
    if (stopped) {
        if (total > 1)
            PrintError("cancelled after " + std::to_string(outcome.succeeded + outcome.failed) + " of " +
                       std::to_string(total) + " files");
        outcome.exitCode = kExitCancelled;
        return outcome;
    }
    if (outcome.failed > 0 && total > 1) {
        std::string names;
        for (const std::string &name : failedNames) names += (names.empty() ? "" : ", ") + name;
        PrintError(std::to_string(outcome.failed) + " of " + std::to_string(total) + " files failed: " + names);
    } else if (total > 1 && !quiet) {
        std::printf("%zu files written\n", total);
    }
    outcome.exitCode = outcome.failed > 0 ? kExitFailure : kExitOk;
    return outcome;
}
