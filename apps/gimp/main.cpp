// vexolite-pro-3: the GIMP 2.10 plug-in program that hosts the filter module inside GIMP. It
// registers one procedure under Filters > Light and Shadow and, when GIMP runs it, hands the
// drawable to the module through the host kit, as vexolite does with an image file.
#include <libgimp/gimp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drawable_document.h"
#include "filter_run.h"
#include "last_values.h"
#include "module_location.h"
#include "procedure_arguments.h"

namespace {

// The long help that GIMP's procedure browser shows for this procedure.
constexpr char kHelpText[] =
    "Finds the stars of an astronomical photograph, measures their position, size, brightness and "
    "colour, and paints diffraction spikes, mini-spikes, rainbow colour, soft flares and ring flares "
    "around the brightest of them. The effects are painted in linear light and written back in the "
    "image's own colour profile and precision (8-bit and 16-bit integers as they are, other precisions "
    "through 32-bit float). Stars are found on the whole drawable and the effects painted as on "
    "the whole drawable; a selection limits (and, where partly selected, blends) where that result "
    "lands. Alpha is kept.\n\n"
    "After the drawable come the filter's fifteen settings: output-spikes-only writes the effects "
    "alone, quantity chooses how many stars (brightest first) receive effects, and the others shape "
    "the spikes and flares. "
    "Interactive runs and Filters > Repeat use the settings of the last interactive run.\n\n"
    "The filter module VexolitePro3.so is taken from $VEXOLITE_MODULE when set, else from beside "
    "this plug-in, else from the installation's lib/vexolite folder.";

// A module without scripted settings counts as a failure, because the procedure's arguments and
// its kept record are both built from those settings.
bool LoadModule(hostkit::FilterModule &module, std::vector<hostkit::ScriptedSetting> &settings, std::string &error) {
    if (!module.Load(LocateFilterModule(), error)) return false;
    settings = hostkit::ScriptedSettings(module);
    if (settings.empty()) error = "the filter module names no scripted settings";
    return !settings.empty();
}

// Runs when GIMP queries the plug-in. The module is loaded only to learn its settings, which
// become the procedure's arguments. "RGB*, GRAY*" offers the menu entry for RGB and grayscale
// images with or without alpha.
void Query() {
    hostkit::FilterModule module;
    std::vector<hostkit::ScriptedSetting> settings;
    std::string error;
    // Without the module there are no settings to register; GIMP shows this line at start.
    if (!LoadModule(module, settings, error)) {
        std::fprintf(stderr, "%s: not registered: %s\n", kProcedureName, error.c_str());
        return;
    }
    // `arguments` owns the strings that its definitions point into, so it must stay alive through
    // the gimp_install_procedure call.
    const ArgumentTable arguments = BuildArgumentTable(settings);
    gimp_install_procedure(kProcedureName, "Diffraction spikes and flares on the stars of astronomical photographs",
                           kHelpText, "Norvane Software", "Norvane Software", VEXOLITE_VERSION,
                           "_Vexolite Pro 3...", "RGB*, GRAY*", GIMP_PLUGIN, gint(arguments.definitions.size()), 0,
                           arguments.definitions.data(), nullptr);
    gimp_plugin_menu_register(kProcedureName, "<Image>/Filters/Light and Shadow");
}

// The procedure's answer: the status and, for a failure, a message GIMP shows or hands the caller.
class Answer {
public:
    // Starts as a lone success status and points GIMP at the static array, so every return path of
    // Run leaves an answer behind.
    Answer(gint *count, GimpParam **values) {
        values_[0].type = GIMP_PDB_STATUS;
        values_[0].data.d_status = GIMP_PDB_SUCCESS;
        *count = 1;
        *values = values_;
        count_ = count;
    }
    // The message is copied into static storage so that d_string still points at live memory when
    // GIMP reads it after Run returns.
    void Fail(GimpPDBStatusType status, const std::string &message) {
        message_ = message;
        values_[0].data.d_status = status;
        values_[1].type = GIMP_PDB_STRING;
        values_[1].data.d_string = message_.data();
        *count_ = 2;
    }

private:
    // GIMP reads the answer after the run procedure has returned.
    static inline GimpParam values_[2];
    static inline std::string message_;
    gint *count_ = nullptr;
};

// Checks the leading arguments, then loads the module and its settings. Values start from the
// defaults and are overlaid by the call's arguments (non-interactive) or by the kept record (other
// modes). The drawable and its size are validated before it is read, its mode is checked, and the
// filter runs. Only then is the result written back, the values kept and the displays refreshed.
void Run(const gchar *, gint count, const GimpParam *arguments, gint *answerCount, GimpParam **answerValues) {
    Answer answer(answerCount, answerValues);
    if (count < kLeadingArguments) {
        answer.Fail(GIMP_PDB_CALLING_ERROR, std::string(kProcedureName) + " needs a run mode, an image and a drawable");
        return;
    }
    // Arguments are taken by position: 0 is the run mode and 2 the drawable; the image at 1 is not
    // used.
    const GimpRunMode runMode = GimpRunMode(arguments[0].data.d_int32);
    const gint32 drawable = arguments[2].data.d_drawable;
    // GEGL must be initialised before ReadDrawable fetches any buffer.
    gegl_init(nullptr, nullptr);

    hostkit::FilterModule module;
    std::vector<hostkit::ScriptedSetting> settings;
    std::string error;
    if (!LoadModule(module, settings, error)) {
        answer.Fail(GIMP_PDB_EXECUTION_ERROR, error);
        return;
    }
    std::vector<double> values = DefaultSettingValues(settings);
    if (runMode == GIMP_RUN_NONINTERACTIVE) {
        if (!ReadSettingArguments(settings, count, arguments, values, error)) {
            answer.Fail(GIMP_PDB_CALLING_ERROR, error);
            return;
        }
    } else {
        // Run-with-last-vals also takes this branch; when no record exists, the defaults stay.
        LoadLastValues(settings, values);
    }
    if (!gimp_item_is_valid(drawable) || !gimp_item_is_drawable(drawable)) {
        answer.Fail(GIMP_PDB_CALLING_ERROR, "the drawable argument names no drawable");
        return;
    }

    // Both sides are checked against the module's limit before any pixels are read, so an
    // oversized drawable allocates nothing.
    const int64_t sideLimit = hostkit::ModuleSideLimit(module);
    if (gimp_drawable_width(drawable) > sideLimit || gimp_drawable_height(drawable) > sideLimit) {
        answer.Fail(GIMP_PDB_EXECUTION_ERROR,
                    "the drawable is too large for the filter (" + std::to_string(gimp_drawable_width(drawable)) +
                        " x " + std::to_string(gimp_drawable_height(drawable)) + " pixels; at most " +
                        std::to_string(sideLimit) + " per side)");
        return;
    }
    hostkit::Document document;
    DrawableTransfer transfer;
    switch (ReadDrawable(drawable, document, transfer, error)) {
        // The answer stays at success and the drawable is unchanged.
        case DrawableRead::kNothingSelected: return;  // nothing to change
        case DrawableRead::kUnsupported: answer.Fail(GIMP_PDB_CALLING_ERROR, error); return;
        case DrawableRead::kRead: break;
    }
    if (!module.AcceptsMode(document.imageMode)) {
        answer.Fail(GIMP_PDB_CALLING_ERROR, std::string("the filter does not take ") +
                                                hostkit::ModeName(document.imageMode) + " images");
        return;
    }

    gimp_progress_init("Vexolite Pro 3");
    // An interactive run asks the filter for its dialog; the other modes play the settings silently.
    const int16_t playInfo = runMode == GIMP_RUN_INTERACTIVE ? int16_t(kPlayDisplay) : int16_t(kPlaySilent);
    std::string filterMessage;
    const int16_t result = RunFilter(module, settings, values, playInfo, document, transfer.area, filterMessage);
    // Cancellation is checked before other non-zero results, so it is reported as GIMP_PDB_CANCEL
    // rather than an execution error.
    if (result == kHostUserCanceledErr) {
        answer.Fail(GIMP_PDB_CANCEL, "cancelled");
        return;
    }
    if (result != 0) {
        answer.Fail(GIMP_PDB_EXECUTION_ERROR, FilterFailureText(result, filterMessage));
        return;
    }
    WriteDrawable(document, transfer);
    gimp_progress_end();
    // Only interactive runs are kept, so the arguments of a script do not replace what Repeat and
    // the next dialog start from.
    if (runMode == GIMP_RUN_INTERACTIVE) SaveLastValues(settings, values);
    if (runMode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
}

}  // namespace

// GIMP calls Query when it registers the plug-in and Run each time the procedure is invoked; the
// init and quit hooks are left empty.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

// MAIN expands to the program's entry point, which hands control to libgimp together with
// PLUG_IN_INFO.
MAIN()
