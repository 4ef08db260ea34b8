// InstallConfiguration: run by the installer with the product version as its command line. It
// analyses the machine's OpenGL on a hidden context and stores the drawing setting and the
// installed version. A package installs without a display, so the same analysis also runs on the
// dialog's first start when no drawing setting is stored yet.
#include "gl/install_configuration.h"

#include <cstdint>

#include "gl/capabilities.h"
#include "gl/drawing_settings.h"
#include "gl/hidden_context.h"
#include "image/tracked_buffer.h"
#include "runtime/debug_log.h"
#include "runtime/debug_report.h"
#include "runtime/run_status.h"
#include "runtime/user_folders.h"

namespace {

// The setting to store after the analysis: a stored choice survives when the machine can still
// honour it.
uint32_t ConfiguredSetting(uint32_t stored, bool hardwareFormat) {
    switch (stored) {
        case OPTIMIZE_FOR_QUALITY:
        case OPTIMIZE_FOR_SPEED:
        case OPTIMIZE_FOR_COMPATIBILITY: return hardwareFormat ? stored : OPTIMIZE_NONE;
        case OPTIMIZE_NONE: return OPTIMIZE_NONE;
        default: return DefaultDrawingSettingForCurrentContext(hardwareFormat);
    }
}

}  // namespace

void AnalyseOpenGLAndStoreSettings(const char *productVersion) {
    REPORT_TRACE("Settings.ReadOpenGLRegistryData()\n\n");
    ReadOpenGLRegistryData(gOpenGLSettings);
    REPORT_TRACE("CreateHiddenOpenGLContext()\n\n");
    OpenGLContext context;
    PixelFormatDescriptor descriptor;
    bool hardwareFormat = true;  // hardware allowed
    if (!CreateHiddenOpenGLContext(&context, &descriptor, &hardwareFormat)) {
        REPORT_DEBUG(kTitleUnexpected, "InstallConfiguration() - Failed to create analysis context.");
        return;
    }
    gOpenGLSettings.setting = ConfiguredSetting(gOpenGLSettings.setting, hardwareFormat);
    gOpenGLSettings.installedProductVersion = productVersion ? productVersion : "";
    if (!WriteOpenGLRegistryData(gOpenGLSettings, true))
        REPORT_DEBUG("Debug - Unexpected Error",
                     "InstallConfiguration() - Failed to write OpenGL settings to registery.");
    REPORT_TRACE("DestroyHiddenOpenGLContext()\n\n");
    DestroyHiddenOpenGLContext(&context);
}

bool ConfigureOpenGLOnFirstDialogStart() {
    OpenGLDrawingSettings stored;
    ReadOpenGLRegistryData(stored);
    if (stored.setting != OPTIMIZE_NOT_CONFIGURED) return false;
    REPORT_TRACE("No OpenGL drawing setting stored yet: running the installation analysis.\n\n");
    AnalyseOpenGLAndStoreSettings(ProductFileVersionText().c_str());
    return true;
}

extern "C" __attribute__((visibility("default"))) void InstallConfiguration(intptr_t /*window*/,
                                                                            intptr_t /*instance*/,
                                                                            const char *commandLine,
                                                                            int32_t /*showFlag*/) {
    UseModuleResultCell();
    InitializeBufferUsage();
    OpenLogQueue(kProductName, true);
    MakeUserDataFolder();
    OpenDebugLog(LOGMODE_THREADED);
    REPORT_TRACE("Beginning Installation Configuration\n\n");
    AnalyseOpenGLAndStoreSettings(commandLine);
    ReportBufferUsage();
    CloseDebugLog();
}
