// The version record of a module file: key -> value of its string block
// "040904b0", read without running the module's code.
#pragma once

#include <map>
#include <string>

namespace ferrodex::host {

// Empty, with `error` set, when the file holds no readable record.
std::map<std::string, std::string> ReadVersionRecord(const std::string& path, std::string& error);

}  // namespace ferrodex::host
