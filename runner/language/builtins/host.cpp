// Files and the host: a folder's file names, alert, beep, quit and the
// timer, as the host around a movie offers them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {
namespace {

// Every entry of the folder but "." and "..", subfolders included as the
// host's listing gives them, in byte order of the names; EMPTY past the
// last, and for a folder that cannot be read.
Value GetNthFileNameInFolder(BuiltinCall& call) {
    const std::string& folder = call.TextArg(0, "a folder name and a number").Bytes();
    const std::int32_t n = call.IntegerArg(1, "a folder name and a number");
    if (n < 1) {
        return Text();
    }
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, ec);
    std::vector<std::string> names;
    for (const auto end = std::filesystem::directory_iterator(); !ec && entries != end;
         entries.increment(ec)) {
        names.push_back(entries->path().filename().string());
    }
    if (ec || static_cast<std::size_t>(n) > names.size()) {
        return Text();
    }
    // Only the first n are needed in order.
    std::nth_element(names.begin(), names.begin() + (n - 1), names.end());
    return MakeText(std::move(names[static_cast<std::size_t>(n - 1)]));
}

Value Alert(BuiltinCall& call) {
    call.context.Alert(StringForm(call.args[0]));
    return Void{};
}

Value Beep(BuiltinCall& call) {
    const std::int32_t times =
        call.args.empty() ? 1 : call.IntegerArg(0, "a number of beeps from 0 to 10");
    if (times < 0 || times > 10) {
        throw call.Failure(std::to_string(times) + " is outside 0 to 10");
    }
    call.context.Beep(times);
    return Void{};
}

Value Quit(BuiltinCall& call) {
    call.context.Quit();
    return Void{};  // not reached: quit ends the script
}

Value StartTimer(BuiltinCall& call) {
    call.context.StartTimer();
    return Void{};
}

constexpr BuiltinRow kRows[] = {
    {"getNthFileNameInFolder", 2, 2, GetNthFileNameInFolder, "getNthFileNameInFolder(folder, n)",
     "the n-th name in the folder, in byte order; EMPTY past the last"},
    {"alert", 1, 1, Alert, "alert text", "writes text on standard error; the script goes on"},
    {"beep", 0, 1, Beep, "beep [times]", "rings the terminal's bell (nothing when not a terminal)"},
    {"quit", 0, 0, Quit, "quit", "ends the script, as halt does, and the whole session"},
    {"startTimer", 0, 0, StartTimer, "startTimer", "sets the timer back to 0"},
};

}  // namespace

std::span<const BuiltinRow> HostRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
