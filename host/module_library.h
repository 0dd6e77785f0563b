// The platform's half of loading a module: opening the library, finding its
// entry points by name, and reading its version record's text from the file
// without running the module's code. The loader above is portable and calls
// only these. Each platform fills them in its own folder, chosen by CMake:
// posix/ (dlopen and the ELF file); windows/ (LoadLibrary, GetProcAddress
// and the PE version resource).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ferrodex::host {

// A loaded module library, unloaded when dropped.
class ModuleLibrary {
public:
    virtual ~ModuleLibrary() = default;
    // The address of an exported name, or null.
    virtual void* FindEntry(const char* name) = 0;
};

// Loads the library at `path`, which names a file: a name without a folder
// is in the current folder, never looked up on the library search path.
// Null, with `error` saying why, when it cannot be loaded.
std::unique_ptr<ModuleLibrary> OpenModuleLibrary(const std::string& path, std::string& error);

// Runs `trial`, a whole load, registration and unload of the module at
// `path`, where a module that crashes or hangs cannot take the caller down.
// On POSIX in a forked child. On Windows, for a program that set the crash
// report (the command), in the same program started again, which runs the
// trial and ends there; elsewhere it runs nothing, and LoadGuard stands
// around the load itself. The module's code is not judged from its bytes,
// so this is how a damaged one is refused. True when the trial ran to its
// end (whatever it found) or could not run; false, with `error` naming the
// file and what happened, otherwise.
bool TryLoadApart(const std::string& path, const std::function<void()>& trial, std::string& error);

// The report LoadGuard tells a crash to; see LoadedXtra::SetCrashReport.
void SetLoadCrashReport(void (*report)(const char* error));

// While alive, a crash or hang of the module's code in this process is told
// through the report given to LoadedXtra::SetCrashReport, which ends the
// process: on Windows, around the load and the unload, as "cannot load the
// module: PATH: reason" (a crash a trial could not show first, such as one
// at unload). Elsewhere, with no report set, or inside a trial, it does
// nothing.
class LoadGuard {
public:
    explicit LoadGuard(const std::string& path);
    ~LoadGuard();
    LoadGuard(const LoadGuard&) = delete;
    LoadGuard& operator=(const LoadGuard&) = delete;

private:
    bool armed_ = false;
};

// The text of the module file's version record, up to its first zero byte.
// False, with `error` naming the file and the reason, when there is none.
bool ReadVersionText(const std::string& path, std::string& text, std::string& error);

}  // namespace ferrodex::host
