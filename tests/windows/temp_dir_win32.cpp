// Temporary folders for the Windows tests: support/temp_dir.h without
// mkdtemp(), which the Windows C library lacks.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace ferrodex::testing {

// Gives each TempDir a new folder under the system's temporary path and removes it with its
// contents at the end. The constructor sets root_, and the other methods resolve their names
// against it. Failing to make the folder or to open a file for reading throws, while cleanup and
// Exists take error codes.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // The process ID keeps parallel test runs apart, and the attempt number separates folders
    // within one process: process 1234 tries 1234-0, then 1234-1 if that is taken.
    const std::string prefix = "ferrodex-" + std::to_string(::GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate = base / (prefix + std::to_string(attempt));
        // CreateDirectoryA fails on a name that exists: the folder is ours.
        if (::CreateDirectoryA(candidate.string().c_str(), nullptr) != 0) {
            root_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Read-only files must lose the attribute before they can go.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
        ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // An exception leaving a destructor would end the process, so a failed removal is ignored.
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::Path(const std::string& name) const {
    return (root_ / name).string();
}

std::string TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    // Binary mode keeps "\n" from becoming "\r\n", so the file's size equals bytes.size().
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::string TempDir::ReadFile(const std::string& name) const {
    const std::string path = Path(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::exists(root_ / name, ignored);
}

}  // namespace ferrodex::testing
