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

// The typed lines, read from and written back to one file: readline's
// history where the command has readline, a list of its own elsewhere.
class History {
public:
    // Reads `path` (a missing file is an empty history); empty `path` keeps
    // the history in memory only. `error` says why the file could not be read.
    History(std::string path, std::string& error);

    // Adds a typed line, except a blank one or a repeat of the line before.
    void Add(const char* line);

    // Writes the lines added since the start to the file, keeping it to
    // kHistoryLimit lines; false and a reason when it cannot.
    bool Save(std::string& error);

private:
    std::string path_;
    int added_ = 0;
#ifndef FERRODEX_HAVE_READLINE
    std::vector<std::string> lines_;  // oldest first, at most kHistoryLimit
#endif
};

}  // namespace ferrodex::runner
