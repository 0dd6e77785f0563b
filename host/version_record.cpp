// The version record of a module file: the text the platform reads from
// the file, as "[block]" lines and "key=value" entries.
#include "host/version_record.h"

#include <sstream>

#include "host/module_library.h"

namespace ferrodex::host {
namespace {

constexpr const char* kVersionBlock = "040904b0";

}  // namespace

std::map<std::string, std::string> ReadVersionRecord(const std::string& path, std::string& error) {
    std::map<std::string, std::string> record;
    std::string contents;
    if (!ReadVersionText(path, contents, error)) {
        return record;
    }
    // "[block]" lines open a string block; "key=value" lines are its entries.
    std::istringstream lines(contents);
    std::string line;
    std::string block;
    bool sawBlock = false;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            block = line.substr(1, line.size() - 2);
            sawBlock = sawBlock || block == kVersionBlock;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = path + ": version record line \"" + line + "\" is not key=value";
            record.clear();
            return record;
        }
        if (block == kVersionBlock) {
            record[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    if (!sawBlock) {
        error = path + ": the version record has no string block " + kVersionBlock;
    }
    return record;
}

}  // namespace ferrodex::host
