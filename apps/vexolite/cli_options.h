// The options that choose where the filter works (--mask FILE and --rect X,Y,W,H), and the one
// reading of numbers that every number option and setting value goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hostkit/filter_abi.h"

struct SelectionOptions {
    std::string maskPath;               // a gray image of the input's size; empty: no mask
    std::optional<HostRect32> rect;     // the filter rectangle; none: the whole image
    bool strict = false;                // refuse inputs that are only warned about (raw mosaic frames)
};

// The lines these options add to a subcommand's --help.
#define SELECTION_OPTIONS_HELP                                                                      \
    "  --mask FILE        a gray image of the same size as the input: white is selected, black\n"  \
    "                     is left as it was, grey blends\n"                                         \
    "  --rect X,Y,W,H     filter only this rectangle (pixels from the top-left corner)\n"  \
    "  --strict           refuse a raw colour-filter-array frame instead of warning\n"

// "X,Y,W,H" with X, Y >= 0 and W, H > 0; false with an error otherwise.
bool ParseRect(const std::string &text, HostRect32 &rect, std::string &error);

// How a number given as text reads. Plain decimal only (an exponent allowed): no blanks, no
// hexadecimal, no infinity or NaN. A number too small for a double reads as the nearest one (0
// for 1e-400); one too large for a double is kTooLarge (with `value` its infinity).
enum class NumberText { kNumber, kNotANumber, kTooLarge };
NumberText ParseNumber(std::string_view text, double &value);
// A number from `low` to `high`; false for anything else.
bool ParseNumberInRange(std::string_view text, double low, double high, double &value);
// A whole number from `low` to `high` ("4.0" is whole, "4.7" is not); false for anything else.
bool ParseWholeNumber(std::string_view text, int64_t low, int64_t high, int64_t &value);
// The shortest text that reads back as `value` ("180.0000001", "1e+20").
std::string NumberForMessage(double value);
