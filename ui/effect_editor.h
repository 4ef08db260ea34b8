// The effect editor's work on the star table: opening a star shows its brightness, colour
// balance and (zero) offsets as six slider values; applying writes them back into the entry;
// Cancel Edit puts back every star touched since the editor was started, as it was. Qt-free.
// A value the user did not move since the star was opened keeps the star's own figures: the
// sliders' steps are coarser than the table, and a move must not change the star's light.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "detect/light_source_table.h"

// Brightness, Cyan/Red, Magenta/Green, Yellow/Blue, Move Left/Right and Up/Down (hundredths
// of a pixel), in the order of the editor's slider rows.
using EditorValues = std::array<int32_t, 6>;

class EffectEditor {
public:
    // A new activation: the saved records of the last one are dropped.
    void Start();
    // Makes entry `index` the current star (kind 2, saved once per activation) and returns
    // its slider values; false for an index outside the table.
    bool Open(LightSourceTable *table, int64_t index, EditorValues *values);
    // Writes the six values into the current star.
    void Apply(LightSourceTable *table, const EditorValues &values);
    // Restores every saved record, in the order saved, and empties the list.
    void Cancel(LightSourceTable *table);

    int64_t current() const { return current_; }
    size_t savedCount() const { return saved_.size(); }

private:
    struct Saved {
        LightSource record;
        int64_t index;
    };
    int64_t current_ = -1;
    LightSource reference_{};
    EditorValues opened_{};  // the slider values the current star was opened with
    std::vector<Saved> saved_;
};
