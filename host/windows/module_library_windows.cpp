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

bool TryLoadApart(const std::string&, const std::function<void()>&, std::string&) {
    return true;  // no child to run it in: LoadGuard stands around the load itself
}

namespace {

// Loading takes milliseconds; a module that has not loaded in this long hangs.
constexpr DWORD kGuardMilliseconds = 10000;

void (*gCrashReport)(const char*) = nullptr;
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
    // One guard at a time: a load inside an unload is the same module's.
    if (gCrashReport == nullptr || gGuardEnded != nullptr) {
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
