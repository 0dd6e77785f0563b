// The Windows filling of the module seam: LoadLibrary and GetProcAddress,
// and the version record read from the PE file's version resource.
#include <windows.h>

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
    return true;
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
