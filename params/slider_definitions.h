// The sliders that edit the parameter set (main dialog) and single effects (effect editor):
// limits, steps, default, decimals and tool tips, kept as data for the dialogs to build from.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct SliderDefinition {
    const char *name;          // label with its accelerator, e.g. "Angle (A)"
    int32_t identifier;        // parameter identifier; 0 for the effect editor's sliders
    int32_t minimum;
    int32_t maximum;
    int32_t smallStep;
    int32_t pageStep;
    int32_t ctrlStep;          // step while Ctrl is held
    int32_t defaultValue;
    int32_t decimals;          // the stored integer is the shown value x 10^decimals
    const char *shortTip;
    const char *longTip;
};

// The fourteen sliders of the main dialog, in dialog order.
std::span<const SliderDefinition> MainSliderDefinitions();
// The six sliders of the effect editor (not part of the parameter set).
std::span<const SliderDefinition> EditorSliderDefinitions();

// The edit field's text for a stored value: "%.*f" with the slider's decimals, or "%d".
std::string FormatSliderValue(const SliderDefinition &slider, int32_t stored);

inline constexpr const char *kEffectsOnlyTip =
    "Effects Only (O) - Check to output the effects only, excluding the original image";
