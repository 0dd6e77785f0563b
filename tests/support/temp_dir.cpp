// Temporary folders for tests.
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace ferrodex::testing {

// Makes a randomly named folder for one test and removes it with its content at the end. The file
// helpers resolve their names against that folder, and writing or reading throws when the file
// cannot be opened, so a broken setup does not pass for a test result.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    // A taken name costs one try and the next random number is used; a base that cannot be written
    // fails every try and ends in the throw.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("ferrodex-" + std::to_string(random()));
        // False for a name that exists: the folder is ours only when made here.
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            root_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Windows deletes no file marked read-only; the mark goes first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
        // symlink_status does not follow links, so a link is passed over and the permissions of
        // its target, perhaps outside the folder, stay as they are.
        if (entry.symlink_status(ignored).type() == std::filesystem::file_type::regular) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::Path(const std::string& name) const {
    // An absolute `name` would replace the folder in this join, so names must be relative.
    return (root_ / name).string();
}

std::string TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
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
    // Stream buffer iterators skip no whitespace, and an empty file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::exists(root_ / name, ignored);
}

}  // namespace ferrodex::testing
