// Little CMS reports its errors through one process-wide handler; ours writes them to the log.
#include "color/color_management.h"
#include "runtime/debug_report.h"

namespace {

void LogLittleCmsError(cmsContext, cmsUInt32Number errorCode, const char *text) {
    REPORT_DEBUG("Debug: Unexpected error", "Little CMS returned error code %d: '%s'",
                 int(errorCode), text ? text : "");
}

}  // namespace

void InstallLittleCmsErrorHandler() { cmsSetLogErrorHandler(LogLittleCmsError); }
