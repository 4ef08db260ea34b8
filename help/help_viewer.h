// Opens the manual in the viewer process (vexolite-help) at the page of a control, and closes
// the viewer this module started when it starts another or when the runtime shuts down.
// A missing manual or viewer is logged and told to the user in a message box (the user asked
// for help and would otherwise see nothing happen); other failures are only logged.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "help/context_help_table.h"

// Finds the manual ("Manual" beside this module, as in the build folder, else the product
// common data folder's "Manual") and the viewer (beside this module, else in the installation's
// program folder); true when the manual path was built.
bool InitializeHelpViewer();
// Opens the page for `controlId` in `controlSet`, else the manual's start page.
void DisplayHTMLControlHelp(uint32_t controlId, int32_t controlSet);
void DisplayHelpUsingURL(const ContextHelpRow &row);
// Starts the viewer on "manual::/topic" (or the manual alone), replacing the one started before.
void DisplayHelpInViewer(const std::string &document);
// Tells the viewer this module started to quit and waits for it.
void CloseHelpViewer();

// For the About dialog and for tests.
const std::string &HelpFilePath();
void SetHelpViewerLocations(const std::string &manual, const std::string &viewer);
pid_t HelpViewerProcess();
const std::string &LastHelpDocument();
