/*
 * Holds the module's drawing setting and reads and writes it, together with the installed product
 * version, under one machine-wide registry key.
 */
#include "gl/drawing_settings.h"

#include "platform/registry_store.h"
#include "runtime/debug_report.h"

// Filled by LoadOpenGLDrawingSettings at start; lastWrittenSetting tracks what was last read from
// or written to the store.
OpenGLDrawingSettings gOpenGLSettings;

namespace {
constexpr platform::RegistryRoot kRoot = platform::RegistryRoot::LocalMachine;
}

const char *DrawingSettingName(uint32_t setting) {
    switch (setting) {
        case OPTIMIZE_FOR_QUALITY: return "OPTIMIZE_FOR_QUALITY";
        case OPTIMIZE_FOR_SPEED: return "OPTIMIZE_FOR_SPEED";
        case OPTIMIZE_FOR_COMPATIBILITY: return "OPTIMIZE_FOR_COMPATIBILITY";
        case OPTIMIZE_NONE: return "OPTIMIZE_NONE";
        // OPTIMIZE_NOT_CONFIGURED also lands here.
        default: return "Unrecognized Setting";
    }
}

bool ReadOpenGLRegistryData(OpenGLDrawingSettings &settings) {
    // The store answers "no value" both for a key or value never written and for an unreadable
    // file; either way the setting is unconfigured.
    settings.setting =
        platform::ReadRegistryDword(kRoot, kOpenGLSettingsKey, kOpenGLSettingValueName).value_or(0);
    settings.lastWrittenSetting = settings.setting;
    settings.installedProductVersion =
        platform::ReadRegistryString(kRoot, kOpenGLSettingsKey, kInstalledVersionValueName)
            .value_or(std::string());
    return true;
}

bool WriteOpenGLRegistryData(OpenGLDrawingSettings &settings, bool withVersion) {
    if (!platform::WriteRegistryDword(kRoot, kOpenGLSettingsKey, kOpenGLSettingValueName,
                                      settings.setting)) {
        REPORT_DEBUG(kTitleUnexpected, "Could not write m_OpenGLDrawingMode value.");
        return false;
    }
    // lastWrittenSetting changes only after the setting is written, and a failed setting write
    // skips the version; a failed version write still returns false with the setting already
    // stored.
    settings.lastWrittenSetting = settings.setting;
    if (withVersion &&
        !platform::WriteRegistryString(kRoot, kOpenGLSettingsKey, kInstalledVersionValueName,
                                       settings.installedProductVersion)) {
        REPORT_DEBUG(kTitleUnexpected, "Could not write the Installed Product Version value.");
        return false;
    }
    return true;
}

void LoadOpenGLDrawingSettings() {
    if (!ReadOpenGLRegistryData(gOpenGLSettings)) {
        REPORT_DEBUG(kTitleUnexpected,
                     "LoadOpenGLDrawingSettings() - Could not read user's preference for OpenGL "
                     "quality vs. speed");
        gOpenGLSettings.setting = OPTIMIZE_NOT_CONFIGURED;
    }
}
