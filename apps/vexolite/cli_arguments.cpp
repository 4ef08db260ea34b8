#include "cli_arguments.h"

std::vector<std::string> StandardArgumentForms(int argc, char **argv) {
    std::vector<std::string> words;
    bool namesOnly = false;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (i < 2) {
            words.push_back(word);
        } else if (namesOnly) {
            words.push_back(word.size() > 1 && word[0] == '-' ? "./" + word : word);
        } else if (word == "--") {
            namesOnly = true;
        } else if (const size_t equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
            words.push_back(word.substr(0, equals));
            words.push_back(word.substr(equals + 1));
        } else {
            words.push_back(word);
        }
    }
    return words;
}
