// vexolite preview IN -o FRAME.png: one frame of the interactive preview, rendered by the
// module's render thread as the proxy window would show it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "cli_commands.h"
#include "cli_memory.h"
#include "cli_options.h"
#include "cli_output_safety.h"
#include "cli_settings.h"
#include "cli_standard_streams.h"
#include "files/image_files.h"
#include "hostkit/host_session.h"
#include "hostkit/preview_entry.h"

namespace {

// The preview's arguments once read. The size defaults to 1024 x 768. A zoom of 0 and a centre of
// -1 remain when --zoom or --center is not given, and are handed to the render as they are. A
// drawing setting of 0 means none was chosen.
struct PreviewRun {
    std::string input, output, module;
    int32_t width = 1024, height = 768;
    double zoom = 0.0;
    double centerX = -1.0, centerY = -1.0;
    bool effectsOnly = false;
    bool window = false;
    int32_t drawingSetting = 0;
    bool timing = false;
    bool stretch = false;
    std::string memoryLimit;  // --memory-limit's text
    std::vector<SettingChange> changes;
};

// The dialog's zoom range, in percent.
constexpr double kMinimumZoom = 0.3;
constexpr double kMaximumZoom = 3200.0;

// Memory a frame takes beside the image, per frame pixel: the frame and its copies, the scaled
// proxy layer and the render's buffers (a 16384 x 16384 frame of a 1200 x 800 image peaked at
// 7.6 GB, 28 bytes a pixel).
constexpr uint64_t kFrameBytesPerPixel = 32;

}  // namespace

const char *PreviewHelpText() {
    return
        "Usage: vexolite preview IN|- -o FRAME.png [OPTIONS]\n"
        "\n"
        "Finds the stars of IN and renders one frame of the interactive preview through the\n"
        "filter's own render thread, exactly as the preview window would show it, into\n"
        "FRAME.png (8-bit RGB). No X server is needed: the frame is drawn offscreen.\n"
        "\n"
        "  -o, --output FRAME  the PNG file to write (required)\n"
        "  --size WxH          the preview's size in pixels (default 1024x768)\n"
        "  --zoom PERCENT      the zoom, 0.3 to 3200 (default: the largest, up to 100, that shows\n"
        "                      the whole image)\n"
        "  --center X,Y        the image point in the middle of the preview (default: the image centre)\n"
        "  --set NAME=VALUE    change one setting, as for vexolite apply\n"
        "  --effects-only      show the effects alone, as with \"Effects Only\"\n"
        "  --window            draw into a window on $DISPLAY and swap buffers (the window path)\n"
        "                      instead of the offscreen bitmap path, to compare the two\n"
        "  --drawing-setting N the OpenGL drawing setting 1..4 for this frame\n"
        "  --timing            print the time from the request to the presented frame\n"
        "  --stretch           the screen-only stretch of linear frames, as in the dialog\n"
        MEMORY_LIMIT_OPTION_HELP
        "  --module PATH       the filter module (default: beside this program)\n"
        "  -h, --help          this text\n"
        "\n"
        "FRAME never replaces IN. Exit codes as for vexolite apply.\n";
}

namespace {

// "WxH" with each side from 3 to 16384: "800x600" reads. "800X600" fails because there is no
// lowercase x, and "800x" fails on its empty height.
bool ParseSize(const std::string &text, int32_t &w, int32_t &h) {
    const size_t x = text.find('x');
    int64_t width = 0, height = 0;
    if (x == std::string::npos || !ParseWholeNumber(std::string_view(text).substr(0, x), 3, 16384, width) ||
        !ParseWholeNumber(std::string_view(text).substr(x + 1), 3, 16384, height))
        return false;
    w = int32_t(width), h = int32_t(height);
    return true;
}

bool ParseCenter(const std::string &text, double &x, double &y) {
    const size_t comma = text.find(',');
    constexpr double kFar = 1 << 30;  // checked against the image once it is read
    return comma != std::string::npos && ParseNumberInRange(std::string_view(text).substr(0, comma), 0, kFar, x) &&
           ParseNumberInRange(std::string_view(text).substr(comma + 1), 0, kFar, y);
}

// The command line's arguments with their values read: kExitOk, or the exit code after printing
// which one does not fit.
int ReadPreviewArguments(const PreviewArguments &given, PreviewRun &args) {
    args.output = given.output;
    args.module = given.module;
    args.effectsOnly = given.effectsOnly;
    args.window = given.window;
    args.timing = given.timing;
    args.stretch = given.stretch;
    args.memoryLimit = given.memoryLimit;
    // Each value is checked only when it was given, so an option that is left out keeps
    // PreviewRun's default.
    if (!given.size.empty() && !ParseSize(given.size, args.width, args.height))
        return PrintError("--size needs WxH (3 to 16384 each; got '" + given.size + "')"), kExitUsage;
    if (!given.zoom.empty() && !ParseNumberInRange(given.zoom, kMinimumZoom, kMaximumZoom, args.zoom))
        return PrintError("--zoom needs a percentage from 0.3 to 3200 (got '" + given.zoom + "')"), kExitUsage;
    if (!given.center.empty() && !ParseCenter(given.center, args.centerX, args.centerY))
        return PrintError("--center needs X,Y (pixels inside the image, not negative; got '" + given.center + "')"),
               kExitUsage;
    if (int code = ParseSettingChanges(given.settings, args.changes); code != kExitOk) return code;
    if (!given.drawingSetting.empty()) {
        int64_t setting = 0;
        if (!ParseWholeNumber(given.drawingSetting, 1, 4, setting))
            return PrintError("--drawing-setting needs 1, 2, 3 or 4 (got '" + given.drawingSetting + "')"), kExitUsage;
        args.drawingSetting = int32_t(setting);
    }
    // The input count and -o are checked after all the option values, so a bad option value is
    // reported first.
    if (given.inputs.size() > 1) return PrintError("only one input image"), kExitUsage;
    if (given.inputs.empty()) return PrintError("no input image (see vexolite preview --help)"), kExitUsage;
    args.input = given.inputs.front();
    if (args.output.empty()) return PrintError("-o FRAME.png is required"), kExitUsage;
    return kExitOk;
}

VexoliteRenderPreviewProc FindRenderPreview(const std::string &path) {
    // RTLD_NOLOAD opens the module only if it is already loaded, which module.Load in RunPreview
    // has done, so the symbol comes from that same copy. The dlclose only drops the extra
    // reference this call took, and the pointer stays valid while the module is loaded.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library) return nullptr;
    auto proc = reinterpret_cast<VexoliteRenderPreviewProc>(dlsym(library, VEXOLITE_RENDER_PREVIEW_SYMBOL));
    dlclose(library);
    return proc;
}

}  // namespace

int RunPreview(const PreviewArguments &given, const char *argv0) {
    PreviewRun args;
    if (int code = ReadPreviewArguments(given, args); code != kExitOk) return code;
    // --window without DISPLAY is refused before any file is touched.
    if (args.window && !std::getenv("DISPLAY")) return PrintError("--window needs an X server (DISPLAY is not set)"), kExitUsage;
    // "-": the image comes on standard input.
    StandardStreamFiles streams;
    std::vector<std::string> inputs = {args.input};
    // TakeInput may put another name in place of "-" for standard input's data, so the input name
    // is read back from the list.
    if (int code = streams.TakeInput(inputs); code != kExitOk) return code;
    args.input = inputs.front();
    // The frame goes where apply's result could: never over the input, checked before any work.
    OutputGuard guard;
    guard.Reads(args.input, "the input");
    // The claim comes before anything is read. A FRAME that reaches the input, even through a
    // link, stops here with kExitUsage.
    if (int code = guard.Claim(args.output, "the preview", args.output, "the preview"); code != kExitOk) return code;
    std::string error;
    // A target with an unknown extension is a usage error (2); a known extension whose target
    // can't be written is a failure (1).
    if (!CheckImageFileTarget(args.output, error))
        return PrintError(error), HasImageFileExtension(args.output) ? kExitFailure : kExitUsage;
    vexolite_files::MemoryBudget budget;
    if (int code = ResolveCommandBudget(args.memoryLimit, budget); code != kExitOk) return code;
    // For the default 1024 x 768 frame at 32 bytes a pixel this is 786432 x 32 = 25165824 bytes,
    // about 24 MiB. The largest frame, 16384 x 16384, still fits in 64 bits. The frame alone must
    // fit in the budget, and it is then set aside from what the image read may take.
    const uint64_t frameBytes = uint64_t(args.width) * uint64_t(args.height) * kFrameBytesPerPixel;
    if (frameBytes > budget.bytes)
        return PrintError("not enough memory for the preview: a " + std::to_string(args.width) + " x " +
                          std::to_string(args.height) + " frame needs about " + vexolite_files::MemoryFigure(frameBytes) +
                          ", and " + vexolite_files::DescribeBudget(budget)),
               kExitFailure;

    const std::string modulePath = LocateFilterModule(args.module, argv0);
    hostkit::FilterModule module;
    if (!module.Load(modulePath, error)) return PrintError(error), kExitNoModule;
    // The symbol is looked up only after Load, so that the NOLOAD open in FindRenderPreview can
    // find the module.
    const VexoliteRenderPreviewProc render = FindRenderPreview(modulePath);
    if (!render) return PrintError(modulePath + ": the module has no preview entry"), kExitNoModule;

    hostkit::HostState state;
    // A damaged settings file is answered as apply answers it: the defaults, with a warning. The
    // preview saves no settings, so the file stays for the next apply to replace.
    if (!LoadHostState(state, error)) PrintError(error + "; starting from the default settings");
    std::optional<hostkit::ScriptDescriptor> descriptor;
    const std::vector<ScriptedSetting> settings = ScriptedSettings(module);
    // Remembered settings are repaired against the module's current list before any change is
    // built on them.
    RepairRememberedSettings(settings, state);
    // With --set, the changes go onto the last-used settings. Without it, the last descriptor is
    // used as it stands. With neither, the session gets no descriptor.
    if (!args.changes.empty()) {
        // The same check as vexolite apply: a preview of settings the filter refuses shows nothing true.
        if (int code = kExitOk; !CheckSettingChanges(settings, args.changes, code)) return code;
        hostkit::ScriptDescriptor changed;
        if (!BuildDescriptorWithChanges(module.entry(), state, settings, args.changes, SettingsBase::kLastUsed,
                                        changed, error))
            return PrintError(error), kExitFailure;
        descriptor = std::move(changed);
    } else if (!state.lastDescriptor.empty()) {
        descriptor = state.lastDescriptor;
    }

    hostkit::Document document;
    ImageFileDetails details;
    // The read is allowed the budget less the frame's bytes, so the image and the frame fit in the
    // budget together.
    if (!ReadImageFile(args.input, document, details, CommandReadLimits(module, budget, frameBytes), error))
        return PrintError(error), kExitFailure;
    const FloatScaling scaling = ScaleFloatCountsToUnit(document);
    if (const std::string note = FloatScalingNote(args.input, scaling, false); !note.empty()) PrintError(note);
    // A note may be only a warning. The run stops only when the scaling refused the image.
    if (!scaling.refusal.empty()) return kExitFailure;
    if (!module.AcceptsMode(document.imageMode))
        return PrintError(args.input + ": " + hostkit::ModeName(document.imageMode) + " images are not supported by the filter"),
               kExitFailure;

    // centerX is below 0 only when --center was not given, since ParseCenter accepts nothing
    // negative. A given point may lie on the far edge, e.g. X equal to the width, but not beyond
    // it.
    const bool centerInside = args.centerX < 0 || (args.centerX <= document.width && args.centerY <= document.height);
    if (!centerInside)
        return PrintError("--center " + NumberForMessage(args.centerX) + "," + NumberForMessage(args.centerY) +
                          " lies outside the " + std::to_string(document.width) + " x " +
                          std::to_string(document.height) + " image"),
               kExitUsage;
    // RGBA for the render, 4 bytes a pixel: the default frame takes 1024 x 768 x 4 = 3145728
    // bytes.
    std::vector<uint8_t> pixels(size_t(args.width) * args.height * 4);
    VexolitePreviewQuery query{args.width, args.height, args.zoom, args.centerX, args.centerY,
                               args.effectsOnly ? 1 : 0, args.window ? 1 : 0, args.drawingSetting,
                               pixels.data(), 0.0, args.stretch ? 1 : 0};
    int16_t result = 0;
    {
        hostkit::HostOptions options;
        if (descriptor) {
            options.descriptor = descriptor;
            // With a descriptor, the settings reach the filter with the play info kPlaySilent.
            options.playInfo = kPlaySilent;
        }
        hostkit::HostSession session(state, document, std::move(options));
        // Prepare, render and finish run in this order. The render runs only when prepare returned
        // 0. Finish runs after any prepare, but its result counts only when prepare and render
        // both returned 0.
        result = session.Call(module.entry(), kFilterSelectorPrepare);
        if (result == 0)
            session.RunWithin([&] { result = render(&session.record(), &state.dataCell, &result, &query); });
        const int16_t finished = session.Call(module.entry(), kFilterSelectorFinish);
        if (result == 0) result = finished;
    }
    if (result != 0) return PrintError(args.input + ": the preview failed (result " + std::to_string(result) + ")"), kExitFailure;

    hostkit::Document frame = hostkit::MakeDocument(plugInModeRGBColor, args.width, args.height, false);
    uint8_t *out = frame.pixels.data();
    // The RGBA pixels are packed into RGB by dropping every fourth byte: bytes 4i to 4i+2 go to 3i
    // to 3i+2.
    for (size_t i = 0, j = 0; i < pixels.size(); i += 4, j += 3)
        out[j] = pixels[i], out[j + 1] = pixels[i + 1], out[j + 2] = pixels[i + 2];
    if (!WriteImageFile(args.output, frame, error)) return PrintError(error), kExitFailure;
    // renderMilliseconds is read from the query after the render filled it in. It is printed only
    // once the frame has been written.
    if (args.timing) std::printf("rendered in %.1f ms\n", query.renderMilliseconds);
    return kExitOk;
}
