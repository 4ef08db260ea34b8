/*
 * Reads numbers from option text through a single std::from_chars path. The range, whole-number
 * and rectangle readers are built on top of it. NumberForMessage prints a double back as its
 * shortest text that reads the same again.
 */
#include "cli_options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cli_common.h"


NumberText ParseNumber(std::string_view text, double &value) {
    const char *end = text.data() + text.size();
    // The general format takes no leading '+' or blank and no hexadecimal, and stop must reach the
    // end, so "4x", " 4" and "+4" are all not numbers.
    const auto [stop, code] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || stop != end) return NumberText::kNotANumber;
    if (code == std::errc::result_out_of_range) {
        // The text is a number; strtod says which way it left the range (the text was checked
        // above, so it reads the same characters).
        value = std::strtod(std::string(text).c_str(), nullptr);
        return std::isinf(value) ? NumberText::kTooLarge : NumberText::kNumber;
    }
    // from_chars also reads "inf" and "nan" as values, so any result that is not finite is refused
    // here.
    if (code != std::errc() || !std::isfinite(value)) return NumberText::kNotANumber;
    return NumberText::kNumber;
}

bool ParseNumberInRange(std::string_view text, double low, double high, double &value) {
    double parsed = 0;
    // Both limits are inclusive: with low 0.3 and high 3200, "0.3" and "3200" are accepted.
    if (ParseNumber(text, parsed) != NumberText::kNumber || !(parsed >= low && parsed <= high)) return false;
    value = parsed;
    return true;
}

bool ParseWholeNumber(std::string_view text, int64_t low, int64_t high, int64_t &value) {
    double parsed = 0;
    // The range is checked on the double first, then the whole-number test: "4.0" equals its
    // truncation and is accepted, while "4.7" is not.
    if (!ParseNumberInRange(text, double(low), double(high), parsed) || parsed != std::trunc(parsed)) return false;
    value = int64_t(parsed);
    return true;
}

std::string NumberForMessage(double value) {
    char text[40];
    const auto [end, code] = std::to_chars(text, text + sizeof text, value);
    return code == std::errc() ? std::string(text, end) : std::string("?");
}

bool ParseRect(const std::string &text, HostRect32 &rect, std::string &error) {
    std::vector<int64_t> numbers;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        int64_t value = 0;
        // When there is no comma left, comma - start is so large that substr takes the rest of the
        // text. A part that does not parse is stored as -1, which the checks below refuse.
        const bool parsed = ParseWholeNumber(std::string_view(text).substr(start, comma - start), 0, INT32_MAX, value);
        numbers.push_back(parsed ? value : -1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const int64_t limit = INT32_MAX;
    // With "10,20,30,40": X=10, Y=20, W=30, H=40. X+W=40 and Y+H=60 must not pass INT32_MAX; a
    // fifth part or a missing one fails the size test.
    const bool valid = numbers.size() == 4 && numbers[0] >= 0 && numbers[1] >= 0 && numbers[2] > 0 &&
                       numbers[3] > 0 && numbers[0] + numbers[2] <= limit && numbers[1] + numbers[3] <= limit;
    if (!valid) {
        error = "--rect needs X,Y,W,H with X and Y at least 0 and W and H at least 1 (got '" + text + "')";
        return false;
    }
    // Filled in the order Y, X, Y+H, X+W, so the example becomes {20, 10, 60, 40}.
    rect = {int32_t(numbers[1]), int32_t(numbers[0]), int32_t(numbers[1] + numbers[3]),
            int32_t(numbers[0] + numbers[2])};
    return true;
}
