// The version given to project() and the release date, in the forms the
// module shows them, worked out here from the dotted text rather than taken
// from the module's own generated header.
#pragma once

#include <string>
#include <vector>

namespace ferrodex::testing {

inline std::vector<std::string> ProjectVersionNumbers() {
    std::vector<std::string> numbers(1);
    for (const char c : std::string(FERRODEX_PROJECT_VERSION)) {
        if (c == '.') {
            numbers.emplace_back();
        } else {
            numbers.back() += c;
        }
    }
    return numbers;
}

// "1.0.8" of the version 1.0.8.23: the release without its build number.
inline std::string ReleaseText() {
    const std::vector<std::string> n = ProjectVersionNumbers();
    return n.at(0) + "." + n.at(1) + "." + n.at(2);
}

// "1, 0, 8, 23": the four numbers as a Windows version resource lists them.
inline std::string FileVersionText() {
    const std::vector<std::string> n = ProjectVersionNumbers();
    return n.at(0) + ", " + n.at(1) + ", " + n.at(2) + ", " + n.at(3);
}

inline constexpr const char* kReleaseDate = FERRODEX_RELEASE_DATE;

}  // namespace ferrodex::testing
