// The message window's history, kept across sessions in a file under the
// user's state folder and bounded in length.
#pragma once

#include <cstddef>
#include <string>

namespace ferrodex::runner {

// Lines kept in memory and in the file.
inline constexpr std::size_t kHistoryLimit = 1000;

// $XDG_STATE_HOME/ferrodex/history, else $HOME/.local/state/ferrodex/history;
// empty when neither is set to an absolute folder. Either may be null.
std::string HistoryPath(const char* stateHome, const char* home);

// Readline's history, read from and written back to one file.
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
};

}  // namespace ferrodex::runner
