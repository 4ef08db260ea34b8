#include "host/plugin_globals.h"

FilterRecord *gFilterRecord = nullptr;
int16_t *gResult = nullptr;

void BeginHostCall(int16_t *result) {
    gResult = result;
    SetResult(*result);
}

int16_t EndHostCall() {
    const int16_t result = CurrentResult();
    if (gResult) *gResult = result;
    return result;
}
