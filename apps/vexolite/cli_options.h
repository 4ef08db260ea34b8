// The options that choose where the filter works: --mask FILE and --rect X,Y,W,H.
#pragma once

#include <optional>
#include <string>

#include "hostkit/filter_abi.h"

struct SelectionOptions {
    std::string maskPath;               // a gray image of the input's size; empty: no mask
    std::optional<HostRect32> rect;     // the filter rectangle; none: the whole image
};

// The lines these options add to a subcommand's --help.
#define SELECTION_OPTIONS_HELP                                                                      \
    "  --mask FILE        a gray image of the same size as the input: white is selected, black\n"  \
    "                     is left as it was, grey blends\n"                                         \
    "  --rect X,Y,W,H     filter only this rectangle (pixels from the top-left corner)\n"

// Returned when argv[i] is none of these options.
inline constexpr int kNotASelectionOption = -1;

// Parses argv[i] (and its value, advancing i) when it is --mask or --rect: kExitOk, or
// kExitUsage after printing the error; kNotASelectionOption for any other argument.
int ParseSelectionOption(int argc, char **argv, int &i, SelectionOptions &options);

// "X,Y,W,H" with X, Y >= 0 and W, H > 0; false with an error otherwise.
bool ParseRect(const std::string &text, HostRect32 &rect, std::string &error);
