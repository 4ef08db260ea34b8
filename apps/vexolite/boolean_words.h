// The words a yes/no setting takes, on the command line and in action files alike.
#pragma once

#include <cctype>
#include <string>

// true/yes/on/1 and false/no/off/0, in any case; false for anything else.
inline bool ParseBooleanWord(const std::string &text, bool &value) {
    std::string word;
    for (char c : text) word += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char *yes : {"true", "yes", "on", "1"})
        if (word == yes) return value = true, true;
    for (const char *no : {"false", "no", "off", "0"})
        if (word == no) return value = false, true;
    return false;
}
