/*
 * Holds the dialog sliders as constant tables and hands them out as spans. Each entry gives a
 * label, parameter identifier, range, small, page and Ctrl steps, default, decimals and two tool
 * tips. Values are stored as integers: with d decimals, the shown value is the stored one divided
 * by 10^d, which FormatSliderValue produces.
 */
#include "params/slider_definitions.h"

#include <cmath>
#include <cstdio>

namespace {

// This table also bounds what is loaded: AcceptStoredRecord clamps each stored field to its
// slider's minimum and maximum, so narrowing a range here changes values read from existing files.
// Each default equals the matching field of kDefaultSettings. Identifier 11, outputSpikesOnly, has
// no slider, and entries follow dialog order, not identifier order. Angle runs from -1800 to 1800
// with one decimal, shown as -180.0 to 180.0, with a page step of 10.0.
constexpr SliderDefinition kMainSliders[] = {
    {"Quantity (Q)", 13, 0, 100, 1, 10, 10, 50, 0,
     "Quantity (Q) - Set how many stars, ranked by brightness, will be given effects",
     "Quantity (Q) - Move right to increase the number of dimmer stars given effects"},
    {"Intensity (I)", 1, 0, 100, 1, 10, 10, 50, 0,
     "Intensity (I) - Set the brightness of the primary spike effects",
     "Intensity (I) - Move right to increase the brightness of primary spikes"},
    {"Length (L)", 2, 0, 100, 1, 10, 10, 50, 0,
     "Length (L) - Set the length of the spikes and the size of the flare effects",
     "Length (L) - Move right to increase the length of the spikes and the size of the flare "
     "effects"},
    {"Angle (A)", 3, -1800, 1800, 1, 100, 10, 0, 1,
     "Angle (A) - Set the rotation angle of the spikes",
     "Angle (A) - Move right to rotate the spikes clockwise"},
    {"Number of Points (N)", 4, 1, 32, 1, 8, 2, 4, 0,
     "Number of Points (N) - Set the number of primary spikes around a star",
     "Number of Points (N) - Move right to increase the number of primary spikes around a star"},
    {"Spike Sharpness (S)", 5, 0, 100, 1, 10, 10, 50, 0,
     "Spike Sharpness (S) - Set the fuzziness or sharpness of the spikes",
     "Spike Sharpness (S) - Move right to increase the sharpness of the spikes"},
    {"Spike Spread (K)", 16, 0, 100, 1, 10, 10, 50, 0,
     "Spike Spread (K) - Set how quickly spikes will spread out as the distance increases from "
     "the star",
     "Spike Spread (K) - Move right to increase the amount a spike spreads out"},
    {"Color Saturation (C)", 6, -100, 100, 1, 10, 10, 20, 0,
     "Color Saturation (C) - Set the intensity of the star color used in the effects",
     "Color Saturation (C) - Move right to increase the intensity of the star color in the "
     "effects"},
    {"Color Hue (U)", 14, -100, 100, 1, 10, 10, 0, 0,
     "Color Hue (U) - Change the color tint of the spikes",
     "Color Hue (U) - Move left to make the color more purplish, right to make it more greenish"},
    {"Rainbow Intensity (R)", 7, 0, 100, 1, 10, 10, 50, 0,
     "Rainbow Intensity (R) - Set the brightness of the multicolored 'rainbow' pattern in the "
     "spikes",
     "Rainbow Intensity (R) - Move right to increase the brightness of the multicolored "
     "'rainbow' pattern in the spikes"},
    {"Rainbow Frequency (F)", 8, 0, 100, 1, 10, 10, 50, 0,
     "Rainbow Frequency (F) - Set how quickly the multicolored 'rainbow' pattern changes color "
     "in the spikes",
     "Rainbow Frequency (F) - Move right to make the multicolored 'rainbow' pattern change color "
     "more rapidly in the spikes"},
    {"Secondary Spike Intensity (E)", 9, 0, 100, 1, 10, 10, 30, 0,
     "Secondary Spike Intensity (E) - Set the brightness of secondary central 'mini-spikes' "
     "around a star",
     "Secondary Spike Intensity (E) - Move right to increase the brightness of secondary central "
     "'mini-spikes' around a star"},
    {"Soft Flare Intensity (Y)", 10, 0, 100, 1, 10, 10, 50, 0,
     "Soft Flare Intensity (Y) - Set the brightness of the soft flare around stars",
     "Soft Flare Intensity (Y) - Move right to increase the brightness of the soft flare around "
     "stars"},
    {"Ring Flare Intensity (G)", 15, 0, 100, 1, 10, 10, 30, 0,
     "Ring Flare Intensity (G) - Set the brightness of the ring flare around stars",
     "Ring Flare Intensity (G) - Move right to increase the brightness of the ring flare around "
     "stars"},
};

// The effect editor's sliders carry no tool tips of their own here; the editor owns those.
constexpr SliderDefinition kEditorSliders[] = {
    {"Brightness (B)", 0, 0, 100, 1, 10, 10, 50, 0, "", ""},
    {"Cyan / Red Color Adjustment (C)", 0, -50, 50, 1, 10, 10, 0, 0, "", ""},
    {"Magenta / Green Color Adjustment (M)", 0, -50, 50, 1, 10, 10, 0, 0, "", ""},
    {"Yellow / Blue Color Adjustment (Y)", 0, -50, 50, 1, 10, 10, 0, 0, "", ""},
    {"Horizontal Position (L)", 0, -2500, 2500, 25, 250, 250, 0, 2, "", ""},
    {"Vertical Position (U)", 0, -2500, 2500, 25, 250, 250, 0, 2, "", ""},
};

}  // namespace

// The spans view static tables, so they stay valid for the whole run.
std::span<const SliderDefinition> MainSliderDefinitions() { return kMainSliders; }
// Editor entries use identifier 0 and are not clamped on load. Their positions run from -2500 to
// 2500 with two decimals, shown as -25.00 to 25.00 in steps of 0.25.
std::span<const SliderDefinition> EditorSliderDefinitions() { return kEditorSliders; }

// For example, Angle stores 455 and shows "45.5"; a position stored as -1225 shows "-12.25"; and
// Quantity, with no decimals, shows 50 as "50".
std::string FormatSliderValue(const SliderDefinition &slider, int32_t stored) {
    char text[32];
    if (slider.decimals == 0)
        std::snprintf(text, sizeof text, "%d", stored);
    else
        std::snprintf(text, sizeof text, "%.*f", slider.decimals,
                      stored / std::pow(10.0, slider.decimals));
    return text;
}
