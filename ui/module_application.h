// The QApplication the module makes when its host has none, for the main dialog (kept for the
// progress window after OK) or the options dialog run alone.
#pragma once

// Makes the module's QApplication on this thread; it lives until EndModuleApplication.
void StartModuleApplication();
// Ends the QApplication StartModuleApplication made, if any (a host's own is left alone).
void EndModuleApplication();
