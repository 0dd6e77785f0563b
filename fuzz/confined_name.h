// A file name made up by a fuzz input, kept inside the fuzzer's folder: its
// slashes become underscores, so no call reaches a file outside it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

namespace ferrodex::fuzz {

inline std::string ConfinedName(const std::filesystem::path& folder, std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    if (name == "." || name == "..") {
        name = "_";
    }
    return (folder / name).string();
}

}  // namespace ferrodex::fuzz
