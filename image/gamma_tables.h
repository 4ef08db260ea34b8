// Lookup tables between stored encodings and linear light (0xFFFFFF = full intensity): one set
// per gamma, built on first use and shared by every image and thread, plus fixed tables.
#pragma once

#include <cstdint>

struct GammaTables {
    double gamma = 0.0;
    const int32_t *decode8 = nullptr;     // 256 entries
    const int32_t *decode16 = nullptr;    // 65536 entries
    const uint8_t *encode8 = nullptr;     // 65536 entries, indexed by linear >> 8
    const uint16_t *encode16 = nullptr;   // 65536 entries
    const uint16_t *encodeHalf = nullptr; // 65536 entries, half-float bits
};

// Fixed tables, made at compile time.
struct FixedTables {
    uint32_t fraction8[256];
    uint32_t fraction16[65536];
    uint8_t to8[65536];
    uint16_t toHalf[65536];
    uint32_t halfMantissa[2048];
    uint32_t halfExponent[64];
    uint16_t halfOffset[64];
    uint16_t floatToHalfBase[512];
    uint8_t floatToHalfShift[512];
};
extern const FixedTables kFixedTables;
const FixedTables &GetFixedTables();

float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

void InitializeGammaTables();
bool GetGammaTables(double gamma, GammaTables *tables);
void ReleaseGammaTables();
