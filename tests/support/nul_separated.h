// Reading what the argument-recording test programs write: texts each ended by a NUL.
#pragma once

#include <string>
#include <vector>

namespace tk::test {

inline std::vector<std::string> split_at_nul(const std::string& bytes) {
    std::vector<std::string> texts;
    std::string current;
    for (char c : bytes) {
        if (c == '\0') {
            texts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return texts;
}

}  // namespace tk::test
