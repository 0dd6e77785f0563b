// The POSIX filling of the module seam: dlopen and dlsym, and the version
// record read from the ELF file's section.
#include <dlfcn.h>

#include "host/module_library.h"
#include "posix/elf_image.h"

namespace ferrodex::host {
namespace {

constexpr const char* kVersionSection = ".ferrodex.version";

class DlLibrary final : public ModuleLibrary {
public:
    explicit DlLibrary(void* handle) : handle_(handle) {}
    ~DlLibrary() override { dlclose(handle_); }
    DlLibrary(const DlLibrary&) = delete;
    DlLibrary& operator=(const DlLibrary&) = delete;

    void* FindEntry(const char* name) override { return dlsym(handle_, name); }

private:
    void* handle_;
};

}  // namespace

std::unique_ptr<ModuleLibrary> OpenModuleLibrary(const std::string& path, std::string& error) {
    // dlopen looks a name without a slash up on the library search path; a
    // path the user gave names a file, so it gets its folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // dlopen maps the file as its headers describe it; a truncated or damaged
    // file would fault on first touch of a page past its end, so the file is
    // checked before it is mapped.
    std::string bytes;
    std::string why;
    if (!posix::ReadModuleFile(file, bytes, why) || !posix::CheckLoadableImage(bytes, why)) {
        error = path + ": " + why;
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        std::string told = reason != nullptr ? reason : "unknown reason";
        // dlerror names the file itself; the answer names it once.
        if (told.starts_with(file + ": ")) {
            told.erase(0, file.size() + 2);
        }
        error = path + ": " + told;
        return nullptr;
    }
    return std::make_unique<DlLibrary>(handle);
}

bool ReadVersionText(const std::string& path, std::string& text, std::string& error) {
    std::string bytes;
    std::string why;
    if (!posix::ReadModuleFile(path, bytes, why) ||
        !posix::FindSection(bytes, kVersionSection, text, why)) {
        error = path + ": " + why;
        return false;
    }
    text = text.substr(0, text.find('\0'));
    return true;
}

}  // namespace ferrodex::host
