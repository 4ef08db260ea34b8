// What the main dialog works on, handed down by DoUI: the current parameter set (the host's
// locked parameters block), the star table the tools edit, the preview's inputs and the
// host's result cell. Nothing in ui/ reaches for the run's globals.
#pragma once

#include <cstdint>
#include <functional>

#include "detect/light_source_table.h"
#include "params/parameter_set.h"
#include "preview/preview_inputs.h"

struct DialogRun {
    ParameterSet *parameters = nullptr;
    LightSourceTable *table = nullptr;
    PreviewInputs preview;
    // The analysis' row total, set by the analysis thread once it starts (the preview's copy
    // may have been taken before).
    const int64_t *analysisTotal = nullptr;
    // Reads the host image's pixels and starts the analysis on them; false when the read failed
    // (the result cell says why), and sets the preview's analysis event and row total. The dialog
    // calls it once its window has been painted, so that the window does not wait for the image,
    // and starts the preview after it. Empty: the image was read before the dialog.
    std::function<bool()> readImage;
    // The result cell: the first error wins; a non-zero value closes the dialog.
    int16_t (*currentResult)() = nullptr;
    bool (*setResultIfNoError)(int16_t code) = nullptr;
    // Whether the host asks the run to end (its abort answer: for `vexolite`, a signal such as
    // a terminal's interrupt or hang-up); the dialog then ends as Cancel ends it.
    bool (*hostAsksToStop)() = nullptr;
    // The file folders of the settings selector and "UISettings.bin"; empty when the user's
    // data folders are not available.
    const char *parametersFolder = "";
    // Reads and writes "UISettings.bin" and the colour scheme; tests may point them elsewhere.
    bool useStoredWindowRect = true;
};
