// Where the GIMP plug-in finds the filter module.
#pragma once

#include <string>

// The filter module: $VEXOLITE_MODULE when set (tests point it at a build), else
// "VexolitePro3.so" beside the plug-in program (where the install script puts it), else the
// one in the installation's library folder.
std::string LocateFilterModule();
