// Resources the module exports for hosts: the plug-in property list and the scripting
// terminology.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::string_view kPluginScope = "3D563487-AB5F-410A-89AE-895B49621DCB";
inline constexpr int16_t kPiplResourceId = 16000;
inline constexpr int16_t kAeteResourceId = 16000;

// The bytes of the plug-in property list, as exported under the symbol "PluginPIPL".
std::span<const uint8_t> PiplResource();
// The bytes of the scripting terminology, as exported under the symbol "PluginAETE".
std::span<const uint8_t> AeteResource();
