// Small numeric identities of threads, as the log prints them.
#pragma once

#include <cstdint>

uint32_t CurrentThreadId();
