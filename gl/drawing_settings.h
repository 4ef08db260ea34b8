// The user's OpenGL drawing setting and the installed product version, kept in module state and
// in the machine-wide registry key of the OpenGL settings.
#pragma once

#include <cstdint>
#include <string>

enum OpenGLDrawingSetting : uint32_t {
    OPTIMIZE_NOT_CONFIGURED = 0,  // replaced by the machine's default on first use
    OPTIMIZE_FOR_QUALITY = 1,
    OPTIMIZE_FOR_SPEED = 2,
    OPTIMIZE_FOR_COMPATIBILITY = 3,
    OPTIMIZE_NONE = 4,  // software rendering
};

struct OpenGLDrawingSettings {
    uint32_t setting = OPTIMIZE_NOT_CONFIGURED;
    uint32_t lastWrittenSetting = OPTIMIZE_NOT_CONFIGURED;
    std::string installedProductVersion;
};

extern OpenGLDrawingSettings gOpenGLSettings;

inline constexpr const char *kOpenGLSettingsKey =
    "Software\\Norvane Software\\VexolitePro\\3.0\\OpenGLSettings";
inline constexpr const char *kOpenGLSettingValueName = "OpenGLOptimizationSetting";
inline constexpr const char *kInstalledVersionValueName = "InstalledProductVersion";

// The log's name of a setting ("OPTIMIZE_FOR_QUALITY", ... "Unrecognized Setting").
const char *DrawingSettingName(uint32_t setting);

// Reads both values into the settings record; a missing value reads as 0 or an empty version.
bool ReadOpenGLRegistryData(OpenGLDrawingSettings &settings);
// Writes the drawing setting, and with withVersion also the installed product version.
bool WriteOpenGLRegistryData(OpenGLDrawingSettings &settings, bool withVersion);

// At plug-in start: the registry's values become the module's settings.
void LoadOpenGLDrawingSettings();

// What the machine offers, as far as the default setting cares.
struct MachineOpenGLDescription {
    bool hasCurrentContext = false;
    bool hardwareFormat = false;
    const char *vendor = nullptr;    // GL_VENDOR
    const char *renderer = nullptr;  // GL_RENDERER
    bool openGL15 = false;
    bool openGL20 = false;
};

// The drawing setting used when none is stored yet.
uint32_t DefaultDrawingSetting(const MachineOpenGLDescription &machine);
// The same for the context current on this thread.
uint32_t DefaultDrawingSettingForCurrentContext(bool hardwareFormat);
