// The grayscale profile the module carries as resource 243: an ICC v2.1 output profile whose
// tone curve is a short linear toe joined to a 1.737 power curve. Images without a host
// profile in a grayscale mode use it, and it is the grayscale working profile.
#pragma once

#include <cstdint>
#include <span>

#include <lcms2.h>

inline constexpr int16_t kLinearColorProfileResourceId = 243;  // IDR_LINEAR_COLOR_PROFILE
inline constexpr uint32_t kLinearColorProfileSize = 912;

// The profile's bytes, as exported under the symbol "PluginResource243".
std::span<const uint8_t> LinearColorProfileResource();

// Opens the embedded profile from the resource; null (after reporting why) when it cannot.
cmsHPROFILE OpenEmbeddedGrayProfile();
