// Compile-time builder for the byte-exact resources the module exports (little-endian words,
// four-character codes stored as little-endian 32-bit values, length-prefixed strings).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

template <size_t Capacity>
struct ResourceBuilder {
    std::array<uint8_t, Capacity> bytes{};
    size_t size = 0;

    constexpr void Byte(uint8_t value) { bytes[size++] = value; }
    constexpr void Word16(uint16_t value) {
        Byte(uint8_t(value));
        Byte(uint8_t(value >> 8));
    }
    constexpr void Word32(uint32_t value) {
        Word16(uint16_t(value));
        Word16(uint16_t(value >> 16));
    }
    // A four-character code such as "8BIM", stored as its 32-bit value.
    constexpr void Code(std::string_view code) {
        Word32(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
               uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
    }
    constexpr void Chars(std::string_view text) {
        for (char c : text) Byte(uint8_t(c));
    }
    constexpr void PascalString(std::string_view text) {
        Byte(uint8_t(text.size()));
        Chars(text);
    }
    constexpr void CString(std::string_view text) {
        Chars(text);
        Byte(0);
    }
};

// The built bytes, cut to their final size.
template <size_t Size, size_t Capacity>
constexpr std::array<uint8_t, Size> TrimResource(const ResourceBuilder<Capacity> &builder) {
    std::array<uint8_t, Size> out{};
    for (size_t i = 0; i < Size; ++i) out[i] = builder.bytes[i];
    return out;
}
