/*
 * Builds a read-only table of context-help rows at compile time and searches it. Each group pairs
 * a manual topic with the control sets it answers in and the control identifiers it covers.
 * BuildRows expands every group into one row per identifier, keeping group order. kRows copies
 * that result into fixed storage sized by an earlier call, and FindContextHelpRow scans it.
 * Because the first match wins, the order of the groups decides which topic an identifier listed
 * twice for one control set gets.
 */
#include "help/context_help_table.h"

#include <array>
#include <vector>

namespace {

// The rows are built from groups, at compile time: a topic, its contexts and its controls.
struct TopicGroup {
    const char *topic;
    // Aggregate initialisation pads unlisted slots with 0, which the search skips.
    int32_t contexts[4];
    std::vector<uint32_t> controls;
};

// Vectors made here are freed before the constant evaluation ends, which is why the result is
// copied into a fixed array below instead of being kept.
constexpr std::vector<ContextHelpRow> BuildRows() {
    // M holds the main controls, E the two effect-editor sets and A all three. Groups copy only
    // their non-zero leading entries.
    constexpr int32_t M[4] = {1, 0, 0, 0};
    constexpr int32_t E[4] = {2, 3, 0, 0};
    constexpr int32_t A[4] = {1, 2, 3, 0};
    std::vector<uint32_t> viewportMenu;
    // The viewport menu's twenty commands, 40001 through 40020 inclusive, share one topic, listed
    // once for the main set and once for the editor sets.
    for (uint32_t id = 40001; id <= 40020; ++id) viewportMenu.push_back(id);
    const TopicGroup groups[] = {
        {"MainDialog.htm", {M[0]}, {1192, 1000, 1, 2}},
        {"EffectEditing.htm", {E[0], E[1]}, {1192, 1, 2}},
        {"AboutBox.htm", {M[0]}, {1193}},
        {"AboutBox.htm", {A[0], A[1], A[2]}, {1175, 1116, 1117, 1198, 1207}},
        {"ConfigurationDialog.htm", {M[0]}, {1196}},
        {"ConfigurationDialog.htm", {A[0], A[1], A[2]},
         {1152, 1159, 1186, 1235, 1237, 1238, 1239, 1240, 1199, 1200}},
        {"OpenGLDrawingOptions.htm", {A[0], A[1], A[2]}, {1187, 1190, 1188, 1189}},
        {"ConfigureButton.htm", {M[0]}, {1191}},
        {"ConfigureButton.htm", {A[0], A[1], A[2]}, {1151}},
        {"SelectingPredefinedSettings.htm", {M[0]}, {1023}},
        {"ViewportPreviewCheckbox.htm", {M[0]}, {1002}},
        {"EffectsOnly.htm", {M[0]}, {1122}},
        {"DisplayViewport.htm", {M[0]}, {1040, 1049}},
        {"QuantityControl.htm", {M[0]}, {1025, 1026}},
        {"IntensityControl.htm", {M[0]}, {1004, 1005}},
        {"LengthControl.htm", {M[0]}, {1006, 1007}},
        {"AngleControl.htm", {M[0]}, {1008, 1009}},
        {"NumberOfPointsControl.htm", {M[0]}, {1010, 1011}},
        {"SpikeSharpnessControl.htm", {M[0]}, {1024, 1022}},
        {"SpikeSpreadControl.htm", {M[0]}, {1033, 1032}},
        {"ColorSaturationControl.htm", {M[0]}, {1012, 1013}},
        {"ColorHueControl.htm", {M[0]}, {1181, 1180}},
        {"RainbowIntensityControl.htm", {M[0]}, {1014, 1015}},
        {"RainbowFrequencyControl.htm", {M[0]}, {1016, 1017}},
        {"SecondarySpikeIntensityControl.htm", {M[0]}, {1018, 1019}},
        {"SoftFlareIntensityControl.htm", {M[0]}, {1020, 1021}},
        {"RingFlareIntensityControl.htm", {M[0]}, {1029, 1027}},
        {"ViewportContextMenu.htm", {M[0]}, viewportMenu},
        {"ViewportContextMenu.htm", {E[0], E[1]}, viewportMenu},
        {"SaveLoadControl.htm", {M[0]}, {40096, 40097, 40098}},
        {"EffectEditorBrightness.htm", {E[0], E[1]}, {1250, 1251}},
        {"EffectEditorCyanRedColor.htm", {E[0], E[1]}, {1255, 1256}},
        {"EffectEditorMagentaGreenColor.htm", {E[0], E[1]}, {1260, 1261}},
        {"EffectEditorYellowBlueColor.htm", {E[0], E[1]}, {1265, 1266}},
        {"EffectEditorLeftRight.htm", {E[0], E[1]}, {1270, 1271}},
        {"EffectEditorUpDown.htm", {E[0], E[1]}, {1275, 1276}},
    };
    // One row per control per group, in group then control order, every one in topic mode.
    std::vector<ContextHelpRow> rows;
    for (const TopicGroup &group : groups)
        for (uint32_t id : group.controls)
            rows.push_back({HELPMODE_TOPIC, {group.contexts[0], group.contexts[1], group.contexts[2], group.contexts[3]},
                            id, group.topic});
    return rows;
}

// The table itself is made by the compiler, so it is read-only data of the module.
constexpr size_t kRowCount = BuildRows().size();
constexpr std::array<ContextHelpRow, kRowCount> kRows = [] {
    std::array<ContextHelpRow, kRowCount> rows{};
    const std::vector<ContextHelpRow> built = BuildRows();
    for (size_t i = 0; i < kRowCount; ++i) rows[i] = built[i];
    return rows;
}();

}  // namespace

const ContextHelpRow *ContextHelpRows() { return kRows.data(); }
size_t ContextHelpRowCount() { return kRows.size(); }

// A linear scan. A null rows pointer or zero count gives nullptr, and a control set of 0 never
// matches because empty slots are skipped.
const ContextHelpRow *FindContextHelpRow(const ContextHelpRow *rows, size_t count, uint32_t controlId,
                                         int32_t controlSet) {
    for (size_t i = 0; rows && i < count; ++i) {
        if (rows[i].controlId != controlId) continue;
        for (int32_t context : rows[i].contexts)
            if (context != 0 && context == controlSet) return &rows[i];
    }
    return nullptr;
}
