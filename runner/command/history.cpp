// The history file, read and written through one descriptor that is known
// to be a regular file's.
#include "runner/command/history.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runner/command/platform.h"
#include "runner/command/script_input.h"

namespace ferrodex::runner {

namespace {

// Far more than kHistoryLimit typed lines: a larger file is not a history.
constexpr std::size_t kHistoryFileLimit = std::size_t{16} << 20;

// A folder named from the environment counts only when it is absolute: a
// relative one would move with the current folder.
bool Absolute(const char* folder) {
    // The null test comes first because building a path from a null pointer is undefined.
    return folder != nullptr && folder[0] != '\0' && std::filesystem::path(folder).is_absolute();
}

// Cuts from the front, so the lines must stand oldest first: of 1003 lines the first 3 go.
void KeepNewest(std::vector<std::string>& lines) {
    if (lines.size() > kHistoryLimit) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
    }
}

// Appends the file's lines, oldest first; false and a reason when it cannot
// be read.
bool ReadLines(int fd, std::vector<std::string>& lines, std::string& reason) {
    // Nothing is appended until the outcome is known to be good, so a failed read leaves `lines`
    // as it was.
    const ScriptText file = ReadScriptDescriptor(fd, nullptr, kHistoryFileLimit);
    if (file.outcome == ScriptText::Outcome::kTooLarge) {
        reason = "larger than " + std::to_string(kHistoryFileLimit >> 20) + " MiB";
        return false;
    }
    if (file.outcome != ScriptText::Outcome::kRead) {
        reason = file.reason;
        return false;
    }
    std::string_view text = file.text;
    while (!text.empty()) {
        // A last line without a line feed still counts: find then answers npos, which min turns
        // into the length of what is left.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        // Steps over the line feed too, but not past the end, which remove_prefix does not allow.
        // For "a\nb" the first pass removes 2 characters and the second the remaining 1.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return true;
}

// One write may take part of the text, so the rest is offered again until all is taken. On false,
// errno holds the reason, which Save reports.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto written =
            write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that answers 0 sets no errno, so one is supplied for the caller's message.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string HistoryPath(const char* stateHome, const char* home) {
    if (Absolute(stateHome)) {
        return std::string(stateHome) + "/ferrodex/history";
    }
    if (Absolute(home)) {
        return std::string(home) + "/.local/state/ferrodex/history";
    }
    return {};
}

// Works from the root down, since each folder needs its parent: for
// /home/u/.local/state/ferrodex/history it tries /, /home, /home/u and so on. Folders already
// there answer EEXIST and are passed over.
bool MakeHistoryFolder(const std::string& path, std::string& error) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : std::filesystem::path(path).parent_path()) {
        made /= part;
        if (MakeFolder(made) != 0 && errno != EEXIST) {
            error = made.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST also comes back when a plain file has the name, so the last part is checked to be a
    // folder. stat follows links, so a link to a folder will do.
    struct stat status {};
    const bool statted = ::stat(made.string().c_str(), &status) == 0;
    if (statted && S_ISDIR(status.st_mode)) {
        return true;
    }
    error = made.string() + ": " + std::strerror(statted ? ENOTDIR : errno);
    return false;
}

History::History(std::string path, std::string& error) : path_(std::move(path)) {
    if (path_.empty()) {
        return;
    }
    std::string reason;
    const int fd = OpenRegularFile(path_, false, reason);
    if (fd < 0) {
        // A missing file is the normal first start and leaves `error` untouched.
        if (errno != ENOENT) {
            error = path_ + ": " + reason;
        }
        return;
    }
    if (!ReadLines(fd, lines_, reason)) {
        error = path_ + ": " + reason;
        lines_.clear();
    }
    close(fd);
    KeepNewest(lines_);
}

// added_ goes on counting when KeepNewest drops lines, so it can exceed the size of lines_; Save
// allows for that.
bool History::Add(const char* line) {
    if (line[0] == '\0' || (!lines_.empty() && lines_.back() == line)) {
        return false;
    }
    lines_.emplace_back(line);
    KeepNewest(lines_);
    ++added_;
    return true;
}

// With nothing added the file is not touched. A failed save keeps added_, so a later call tries
// the same lines again.
bool History::Save(std::string& error) {
    if (path_.empty() || added_ == 0) {
        return true;
    }
    if (!MakeHistoryFolder(path_, error)) {
        return false;
    }
    std::string reason;
    const int fd = OpenRegularFile(path_, true, reason);
    if (fd < 0) {
        error = path_ + ": " + reason;
        return false;
    }
    // Lines another session saved since this one started are kept before
    // this session's own.
    std::vector<std::string> lines;
    bool saved = ReadLines(fd, lines, reason);
    if (saved) {
        // After 1200 additions lines_ holds 1000, and reaching back 1200 from its end would leave
        // the vector.
        const auto added = static_cast<std::ptrdiff_t>(std::min(added_, lines_.size()));
        lines.insert(lines.end(), lines_.end() - added, lines_.end());
        KeepNewest(lines);
        std::string text;
        for (const std::string& line : lines) {
            text += line;
            text += '\n';
        }
        // Reading moved the offset, so writing starts again from 0. The cut comes last and removes
        // the old tail when the new text is shorter.
        saved = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, text) &&
                ftruncate(fd, static_cast<off_t>(text.size())) == 0;
        if (!saved) {
            reason = std::strerror(errno);
        }
    }
    // close can report a write error that came late; a reason found earlier is kept.
    if (close(fd) != 0 && saved) {
        saved = false;
        reason = std::strerror(errno);
    }
    if (!saved) {
        error = path_ + ": " + reason;
        return false;
    }
    added_ = 0;
    return true;
}

}  // namespace ferrodex::runner
