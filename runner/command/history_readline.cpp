// Readline's history: new lines are appended and the file cut back to its
// bound, so that two sessions ending one after the other both keep their
// lines.
#include <readline/history.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/command/history.h"

namespace ferrodex::runner {

History::History(std::string path, std::string& error) : path_(std::move(path)) {
    using_history();
    // The bound is set before the file is read, so loading a longer file also keeps just the
    // newest lines. They go into readline's own list, not lines_.
    stifle_history(static_cast<int>(kHistoryLimit));
    if (path_.empty()) {
        return;
    }
    const int failure = read_history(path_.c_str());
    if (failure != 0 && failure != ENOENT) {
        error = path_ + ": " + std::strerror(failure);
    }
}

void History::Add(const char* line) {
    if (line[0] == '\0') {
        return;
    }
    // history_get counts from history_base, which rises as the bound drops old entries: with base
    // 201 and 1000 entries the newest is number 1200.
    const HIST_ENTRY* last =
        history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (last != nullptr && std::strcmp(last->line, line) == 0) {
        return;
    }
    add_history(line);
    ++added_;
}

bool History::Save(std::string& error) {
    if (path_.empty() || added_ == 0) {
        return true;
    }
    if (!MakeHistoryFolder(path_, error)) {
        return false;
    }
    struct stat status {};
    const bool exists = stat(path_.c_str(), &status) == 0;
    const int added = std::min(added_, history_length);
    // append_history needs an existing file, so the first save writes a new one.
    int failure = exists ? append_history(added, path_.c_str()) : write_history(path_.c_str());
    if (failure == 0) {
        // Appending knows no bound: 990 lines in the file and 30 new ones make 1020, and the
        // oldest 20 are cut here.
        failure = history_truncate_file(path_.c_str(), static_cast<int>(kHistoryLimit));
    }
    if (failure != 0) {
        error = path_ + ": " + std::strerror(failure);
        return false;
    }
    added_ = 0;
    return true;
}

}  // namespace ferrodex::runner
