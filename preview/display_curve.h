// The curve the preview composes light with: the sRGB curve, which the GPU also decodes sRGB
// textures with. Display codes (the image converted to the monitor's profile) are decoded with
// it, light is added and screened, and the same curve encodes the frame again, so that a pixel
// no effect reaches shows its display code exactly, whatever the monitor's tone curve.
#pragma once

#include <cstdint>

// Linear light (0..1) to a code (0..1) and back, as Little CMS evaluates the sRGB curve.
double EncodeDisplayCurve(double linear);
double DecodeDisplayCurve(double code);
// 65536 entries: a 16-bit code to linear light in 16 bits, and in 0..0xFFFFFF (full intensity).
const uint16_t *DisplayCurveDecode16();
const int32_t *DisplayCurveDecodeToIntensity();
// 65536 entries: 16-bit linear light to an 8-bit code.
const uint8_t *DisplayCurveEncode8();
