// The method table text read as the host reads it: "xtra NAME", comment
// lines, and declaration lines numbered from 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrodex::host {

struct MethodInfo {
    std::string name;                   // as published
    std::int32_t number;                // its declaration line, from 0
    bool isGlobal;                      // "* name ..." lines
    std::vector<std::string> argTypes;  // declared, without `me`
    std::vector<std::string> argNames;
    bool optionalArgs;  // the line ends with "*"
};

// Answers false and sets `error` (naming the line) when the text breaks its
// format.
bool ParseMethodTable(const std::string& text, std::string& lingoName,
                      std::vector<MethodInfo>& methods, std::string& error);

}  // namespace ferrodex::host
