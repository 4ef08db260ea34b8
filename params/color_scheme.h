// The index of the dialog's colour scheme, kept in the user's registry store.
#pragma once

#include <cstdint>

inline constexpr int32_t kDefaultColorScheme = 3;

int32_t ReadColorScheme();
bool WriteColorScheme(int32_t scheme);
