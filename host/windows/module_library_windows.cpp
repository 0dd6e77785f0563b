// The Windows filling of the module seam: LoadLibrary and GetProcAddress,
// and the version record read from the PE file's version resource.
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/module_library.h"
#include "windows/pe_image.h"

namespace ferrodex::host {
namespace {

class DllLibrary final : public ModuleLibrary {
public:
    explicit DllLibrary(HMODULE handle) : handle_(handle) {}
    ~DllLibrary() override { ::FreeLibrary(handle_); }
    DllLibrary(const DllLibrary&) = delete;
    DllLibrary& operator=(const DllLibrary&) = delete;

    void* FindEntry(const char* name) override {
        return reinterpret_cast<void*>(::GetProcAddress(handle_, name));
    }

private:
    HMODULE handle_;
};

// The system's text for an error code, without its line end.
std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// LoadLibrary searches the system's folders for a name without a folder or
// with a relative one; the full path of the file the user named stops that.
std::string FullPath(const std::string& path) {
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::string full(needed, '\0');
    const DWORD length = ::GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return path;
    }
    full.resize(length);
    return full;
}

}  // namespace

std::unique_ptr<ModuleLibrary> OpenModuleLibrary(const std::string& path, std::string& error) {
    // The loader maps the file as its headers describe it; a truncated or
    // damaged file is refused before it is handed over.
    std::string bytes;
    std::string why;
    if (!windows::ReadModuleFile(path, bytes, why) || !windows::CheckLoadableImage(bytes, why)) {
        error = path + ": " + why;
        return nullptr;
    }
    // No message box for a file the system cannot load: the answer says why.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    const HMODULE handle =
        ::LoadLibraryExA(FullPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = ::GetLastError();
    ::SetThreadErrorMode(previousMode, nullptr);
    if (handle == nullptr) {
        error = path + ": " + SystemMessage(code);
        return nullptr;
    }
    return std::make_unique<DllLibrary>(handle);
}

namespace {

// Loading takes milliseconds; a module that has not loaded in this long hangs.
constexpr DWORD kGuardMilliseconds = 10000;

// Set in the environment of the program run again to try the load: there it
// runs the trial, ends with kTrialDone, and goes no further.
constexpr const char* kTrialVariable = "FERRODEX_LOAD_TRIAL";
constexpr DWORD kTrialDone = 0x7E57;

void (*gCrashReport)(const char*) = nullptr;

bool InTrial() {
    return ::GetEnvironmentVariableA(kTrialVariable, nullptr, 0) != 0;
}

const char* ExceptionName(DWORD code);

// Runs this program again, as it was started, to try the load: no window,
// no input, its output discarded. False when it cannot be started.
bool StartTrial(PROCESS_INFORMATION& started) {
    std::string program(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) {
            return false;
        }
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nul =
        ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherited, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        return false;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    std::string commandLine = ::GetCommandLineA();
    ::SetEnvironmentVariableA(kTrialVariable, "1");
    const BOOL made = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started);
    ::SetEnvironmentVariableA(kTrialVariable, nullptr);
    ::CloseHandle(nul);
    return made != 0;
}

// The trial's fault ends it at once with its exception code: no dialog, no
// debugger, no words of the system's own.
LONG WINAPI EndTrialOnFault(EXCEPTION_POINTERS* info) {
    ::TerminateProcess(::GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool TryLoadApart(const std::string& path, const std::function<void()>& trial, std::string& error) {
    if (InTrial()) {
        // This process is the trial; the end of the trial is the end of it.
        ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        ::SetUnhandledExceptionFilter(EndTrialOnFault);
        try {
            trial();
        } catch (...) {
            // An exception is the same in the program's own load: it tells it there.
        }
        ::TerminateProcess(::GetCurrentProcess(), kTrialDone);
    }
    // Only a program that takes the report (the command) is run again: any
    // other would do its own work up to the load a second time.
    PROCESS_INFORMATION started{};
    if (gCrashReport == nullptr || !StartTrial(started)) {
        return true;  // LoadGuard stands around the load itself
    }
    ::CloseHandle(started.hThread);
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(started.hProcess, kGuardMilliseconds) == WAIT_OBJECT_0;
    if (!ended) {
        ::TerminateProcess(started.hProcess, 1);
        ::WaitForSingleObject(started.hProcess, INFINITE);
    }
    const bool known = ::GetExitCodeProcess(started.hProcess, &code) != 0;
    ::CloseHandle(started.hProcess);
    if (!ended) {
        error = path + ": loading it did not end within " +
                std::to_string(kGuardMilliseconds / 1000) + " seconds";
        return false;
    }
    if (!known || code == kTrialDone) {
        return true;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    error = path + (code >= 0xC0000000u ? ": loading it ended in exception " + std::string(text) +
                                              ExceptionName(code)
                                        : ": loading it ended the process before its end (status " +
                                              std::to_string(code) + ")");
    return false;
}

namespace {

std::string gGuardedPath;
HANDLE gGuardEnded = nullptr;

[[noreturn]] void TellCrash(const std::string& why) {
    const std::string error = "cannot load the module: " + gGuardedPath + ": " + why;
    gCrashReport(error.c_str());
    ::TerminateProcess(::GetCurrentProcess(), 1);  // the report should not return
    for (;;) {
    }
}

const char* ExceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return " (access violation)";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return " (illegal instruction)";
        case EXCEPTION_PRIV_INSTRUCTION:
            return " (privileged instruction)";
        case EXCEPTION_STACK_OVERFLOW:
            return " (stack overflow)";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return " (division by zero)";
        case EXCEPTION_BREAKPOINT:
            return " (breakpoint)";
        default:
            return "";
    }
}

LONG WINAPI OnGuardedCrash(EXCEPTION_POINTERS* info) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    TellCrash(std::string("loading it ended in exception ") + code +
              ExceptionName(info->ExceptionRecord->ExceptionCode));
}

DWORD WINAPI WatchGuard(void*) {
    if (::WaitForSingleObject(gGuardEnded, kGuardMilliseconds) == WAIT_TIMEOUT) {
        TellCrash("loading it did not end within " + std::to_string(kGuardMilliseconds / 1000) +
                  " seconds");
    }
    return 0;
}

HANDLE gWatcher = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;
UINT gPreviousMode = 0;

}  // namespace

void SetLoadCrashReport(void (*report)(const char* error)) {
    gCrashReport = report;
}

LoadGuard::LoadGuard(const std::string& path) {
    // One guard at a time: a load inside an unload is the same module's. A
    // trial's fault is told by its exit code.
    if (gCrashReport == nullptr || gGuardEnded != nullptr || InTrial()) {
        return;
    }
    gGuardEnded = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (gGuardEnded == nullptr) {
        return;
    }
    gGuardedPath = path;
    gWatcher = ::CreateThread(nullptr, 0, WatchGuard, nullptr, 0, nullptr);
    // No dialog and no debugger: the filter tells the crash.
    gPreviousMode =
        ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    gPreviousFilter = ::SetUnhandledExceptionFilter(OnGuardedCrash);
    armed_ = true;
}

LoadGuard::~LoadGuard() {
    if (!armed_) {
        return;
    }
    ::SetUnhandledExceptionFilter(gPreviousFilter);
    ::SetErrorMode(gPreviousMode);
    ::SetEvent(gGuardEnded);
    if (gWatcher != nullptr) {
        ::WaitForSingleObject(gWatcher, INFINITE);
        ::CloseHandle(gWatcher);
        gWatcher = nullptr;
    }
    ::CloseHandle(gGuardEnded);
    gGuardEnded = nullptr;
}

bool ReadVersionText(const std::string& path, std::string& text, std::string& error) {
    std::string bytes;
    std::string why;
    if (!windows::ReadModuleFile(path, bytes, why) ||
        !windows::ReadVersionStrings(bytes, text, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace ferrodex::host
