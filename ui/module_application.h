// The QApplication the module makes when its host has none, for the main dialog or the options
// dialog run alone.
#pragma once

#include <QApplication>
#include <memory>

// Qt keeps the argument count and vector it is given for the application's life, so both live
// in one record of the module, shared by whichever application it makes.
std::unique_ptr<QApplication> MakeModuleApplication();
