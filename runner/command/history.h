// The message window's history, kept across sessions in a file under the
// user's state folder and bounded in length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ferrodex::runner {

// Lines kept in memory and in the file.
inline constexpr std::size_t kHistoryLimit = 1000;

// $XDG_STATE_HOME/ferrodex/history, else $HOME/.local/state/ferrodex/history;
// empty when neither is set to an absolute folder. Either may be null.
std::string HistoryPath(const char* stateHome, const char* home);

// Makes each missing folder above the history file `path`, private to the
// user where the system has modes; on failure `error` names the folder and
// says why.
bool MakeHistoryFolder(const std::string& path, std::string& error);

// The typed lines, one a line in the file. The file is read and written
// only when it is a regular file: a named pipe or a device in its place is
// reported, never waited on.
class History {
public:
    // Reads `path` (a missing file is an empty history); empty `path` keeps
    // the history in memory only. `error` says why the file could not be read.
    History(std::string path, std::string& error);

    // Adds a typed line, except a blank one or a repeat of the line before;
    // answers whether it was added.
    bool Add(const char* line);

    // Oldest first, at most kHistoryLimit.
    const std::vector<std::string>& Lines() const { return lines_; }

    // Writes the file anew: the lines it holds now (another session's
    // included) and then the lines added since the start, cut back to
    // kHistoryLimit; false and a reason when it cannot.
    bool Save(std::string& error);

private:
    std::string path_;
    std::vector<std::string> lines_;
    std::size_t added_ = 0;
};

}  // namespace ferrodex::runner
