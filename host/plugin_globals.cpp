#include "host/plugin_globals.h"

FilterRecord *gFilterRecord = nullptr;
int16_t *gResult = nullptr;

void BeginHostCall(int16_t *result) {
    gResult = result;
    SetResult(*result);
}

// The host's record and result cell belong to the call: once it returns they may be gone (a
// host session on the stack), so nothing after it may reach them through these pointers.
int16_t EndHostCall() {
    const int16_t result = CurrentResult();
    if (gResult) *gResult = result;
    gResult = nullptr;
    gFilterRecord = nullptr;
    return result;
}
