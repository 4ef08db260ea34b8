/*
 * Edits one star of the light source table at a time and can undo every edit of an activation.
 * Start empties the saved list. Open saves an entry's original the first time it is opened, keeps
 * it as the reference and turns it into slider values. Apply rebuilds the entry from that
 * reference and the sliders, and Cancel writes the saved originals back. Open must come before
 * Apply, and each change is announced through AnnounceLightSourceChange.
 */
#include "ui/effect_editor.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kOpenScale = 4294967295.0;   // opening divides by 2^32 - 1
constexpr double kApplyScale = 4294967294.0;  // the table's fraction scale, 2^32 - 2
constexpr double kBalanceExponent = 0.63092;
constexpr double kInverseBalanceExponent = 1.5849870031065745;

// Clamps to 0..2^32-2 and truncates toward zero, so a negative or overflowing result never wraps.
uint32_t Fraction(double value) { return uint32_t(std::clamp(value, 0.0, kApplyScale)); }

}  // namespace

void EffectEditor::Start() {
    saved_.clear();
    current_ = -1;
}

bool EffectEditor::Open(LightSourceTable *table, int64_t index, EditorValues *values) {
    if (!table || index < 0 || index >= table->count || !table->Entries()) return false;
    LightSource &star = table->Entries()[index];
    current_ = index;
    reference_ = star;
    // Reopening a star keeps its first saved record, so Cancel returns the star to how it was
    // before the activation's first open.
    const bool seen = std::any_of(saved_.begin(), saved_.end(), [index](const Saved &s) { return s.index == index; });
    if (!seen) saved_.push_back({star, index});
    // The kind changes only after the record is saved, so Cancel also puts back the original kind.
    star.kind = 2;

    EditorValues v{};
    // Brightness goes through a 1/2.2 power: a quarter of full scale gives pow(0.25, 1/2.2) ≈
    // 0.533, plus rounding, 53.
    v[0] = int32_t(100.0 * std::pow(star.brightness / kOpenScale, 1.0 / 2.2) + 0.5);
    const double r = star.red / kOpenScale, g = star.green / kOpenScale, b = star.blue / kOpenScale;
    const double sum = r + g + b;
    const double channels[3] = {r, g, b};
    // Each balance is the channel's share of the sum raised to kBalanceExponent, less 50. Equal
    // channels give shares of 1/3, and pow(1/3, 0.63092) ≈ 0.5, so each balance is 0; a black star
    // also gets 0.
    for (int i = 0; i < 3; ++i)
        v[size_t(1 + i)] = sum > 0.0 ? int32_t(100.0 * std::pow(channels[i] / sum, kBalanceExponent) - 50.0) : 0;
    // Slider ranges: brightness 0..100, balances -50..50.
    v[0] = std::clamp(v[0], 0, 100);
    for (int i = 1; i <= 3; ++i) v[size_t(i)] = std::clamp(v[size_t(i)], -50, 50);
    *values = v;
    opened_ = v;
    AnnounceLightSourceChange(table);
    return true;
}

// The brightness slider sets the star's brightness; the balances set the ratios of its colour
// channels, whose mean keeps to the brightness as it was in the star (the table's brightness is
// its channels' mean weight). Scaling the largest channel to the brightness instead would dim
// every coloured star by the first edit of any kind.
void EffectEditor::Apply(LightSourceTable *table, const EditorValues &values) {
    if (!table || current_ < 0 || current_ >= table->count || !table->Entries()) return;
    LightSource &star = table->Entries()[current_];
    // Compared with the values at Open, not the star's current figures, so sliders left alone keep
    // the reference's exact numbers.
    const bool brightnessMoved = values[0] != opened_[0];
    const bool colourMoved = !std::equal(values.begin() + 1, values.begin() + 4, opened_.begin() + 1);
    const double brightness = brightnessMoved ? std::pow(values[0] * 0.01, 2.2) * kApplyScale + 0.5
                                              : double(reference_.brightness);
    star.brightness = Fraction(brightness);

    const double own[3] = {double(reference_.red), double(reference_.green), double(reference_.blue)};
    const double ownMean = (own[0] + own[1] + own[2]) / 3.0;
    // The ratio of new to original brightness: halving the brightness halves each channel below; a
    // star whose original brightness is zero gets gain 0.
    const double gain = reference_.brightness > 0 ? double(star.brightness) / reference_.brightness : 0.0;
    uint32_t *channels[3] = {&star.red, &star.green, &star.blue};
    // With the balances untouched, the channels keep the reference's ratios scaled by the gain; if
    // nothing moved, the gain is 1 and the original channels return.
    if (!colourMoved && ownMean > 0.0 && gain > 0.0) {
        for (int i = 0; i < 3; ++i) *channels[i] = Fraction(own[i] * gain);
    } else {
        // kInverseBalanceExponent is about the reciprocal of kBalanceExponent, so a slider at 0
        // gives pow(0.5, 1.585) ≈ 1/3, undoing Open's mapping.
        const double balance[3] = {std::pow((values[1] + 50) * 0.01, kInverseBalanceExponent),
                                   std::pow((values[2] + 50) * 0.01, kInverseBalanceExponent),
                                   std::pow((values[3] + 50) * 0.01, kInverseBalanceExponent)};
        const double mean = (balance[0] + balance[1] + balance[2]) / 3.0;
        const double level = ownMean > 0.0 && gain > 0.0 ? ownMean * gain : double(star.brightness);
        // Dividing by the mean keeps the channels' mean at level: all three sliders at 0 give
        // every channel exactly level, and all at -50 (mean 0) also set each channel to level.
        for (int i = 0; i < 3; ++i) *channels[i] = Fraction(mean > 0.0 ? balance[i] / mean * level : level);
    }
    // Offsets count from the position at Open: a Move value of 150 puts the star 1.5 pixels from
    // where it was opened, not from where it was last applied.
    star.x = values[4] * 0.01 + reference_.x;
    star.y = values[5] * 0.01 + reference_.y;
    AnnounceLightSourceChange(table);
}

void EffectEditor::Cancel(LightSourceTable *table) {
    if (table && table->Entries())
        for (const Saved &s : saved_)
            if (s.index >= 0 && s.index < table->count) table->Entries()[s.index] = s.record;
    saved_.clear();
    current_ = -1;
    // The change is announced even when nothing was saved.
    if (table) AnnounceLightSourceChange(table);
}
