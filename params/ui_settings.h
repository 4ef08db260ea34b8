// The dialog's own settings that survive between runs: window rectangles, the proxy tool,
// the preview check box and the debug viewer's zoom, kept in "UISettings.bin" (52 bytes).
#pragma once

#include <cstdint>
#include <string>

struct UISettings {
    int16_t version[4];            // 0.0.0.9
    int32_t dialogRect[4];         // left, top, right, bottom (screen)
    int32_t proxyTool;             // 0..4
    int32_t previewChecked;        // 0 or 1
    int32_t debugViewerRect[4];    // left, top, right, bottom
    int32_t debugViewerZoom;       // 0 = X1, 1 = X2, 2 = X4, 3 = X8
};
static_assert(sizeof(UISettings) == 52, "UISettings.bin holds 52 bytes");

inline constexpr UISettings kDefaultUISettings = {{0, 0, 0, 9}, {0, 0, 0, 0}, 2, 1, {0, 0, 0, 0}, 0};
inline constexpr const char *kUISettingsFileName = "UISettings.bin";

// Reads the file into `settings` when it is complete and of the current version; otherwise
// `settings` keeps what it held. True when the file was taken.
bool ReadUISettingsFile(const std::string &path, UISettings &settings);
bool WriteUISettingsFile(const std::string &path, const UISettings &settings);

// The same in the user's Settings folder; false when the folders are not available.
bool ReadUISettings(UISettings &settings);
bool WriteUISettings(const UISettings &settings);
