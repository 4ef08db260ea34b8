#include "host/plugin_globals.h"

namespace {
int16_t moduleResultCell = 0;
}

FilterRecord *gFilterRecord = nullptr;
int16_t *gResult = &moduleResultCell;

void UseModuleResultCell() {
    moduleResultCell = 0;
    gResult = &moduleResultCell;
}
