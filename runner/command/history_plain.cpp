// The history where there is no readline: the lines in a list of their own,
// the file rewritten with the lines it holds now (another session's
// included) and the new ones, cut back to the bound.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "runner/command/history.h"

namespace ferrodex::runner {

namespace {

// The file's lines, oldest first; false when it exists and cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return errno == ENOENT;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return !file.bad();
}

void KeepNewest(std::vector<std::string>& lines) {
    if (lines.size() > kHistoryLimit) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
    }
}

}  // namespace

History::History(std::string path, std::string& error) : path_(std::move(path)) {
    if (path_.empty()) {
        return;
    }
    errno = 0;
    if (!ReadLines(path_, lines_)) {
        error = path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
        lines_.clear();
    }
    KeepNewest(lines_);
}

void History::Add(const char* line) {
    if (line[0] == '\0' || (!lines_.empty() && lines_.back() == line)) {
        return;
    }
    lines_.emplace_back(line);
    KeepNewest(lines_);
    ++added_;
}

bool History::Save(std::string& error) {
    if (path_.empty() || added_ == 0) {
        return true;
    }
    if (!MakeHistoryFolder(path_, error)) {
        return false;
    }
    // Lines another session saved since this one started are kept before
    // this session's own.
    std::vector<std::string> lines;
    errno = 0;
    if (!ReadLines(path_, lines)) {
        error = path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    const auto added = static_cast<std::ptrdiff_t>(std::min<std::size_t>(added_, lines_.size()));
    lines.insert(lines.end(), lines_.end() - added, lines_.end());
    KeepNewest(lines);
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        file << line << '\n';
    }
    file.close();
    if (!file) {
        error = path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    added_ = 0;
    return true;
}

}  // namespace ferrodex::runner
