// The machine's OpenGL analysis of the installation step, which chooses and stores the preview's
// drawing setting.
#pragma once

// Analyses OpenGL on a hidden context and stores the drawing setting (a stored choice the machine
// can still honour is kept) with productVersion as the installed product version. Needs the
// runtime up (log and user folders), as InstallConfiguration brings it.
void AnalyseOpenGLAndStoreSettings(const char *productVersion);

// For the start of the filter's dialog: when no drawing setting is stored yet (a package's
// installation has no display to analyse, so nothing ran the analysis) runs it now with this
// module's version and returns true; otherwise changes nothing and returns false. Administrators
// can still run the analysis for the machine with 'vexolite install-config'.
bool ConfigureOpenGLOnFirstDialogStart();
