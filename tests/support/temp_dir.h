// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the TempDir goes.
#pragma once

#include <filesystem>
#include <string>

namespace ferrodex::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The full path of `name` inside the folder; Path("") is the folder.
    std::string Path(const std::string& name) const;
    // Writes `bytes` to `name`, replacing it; answers its full path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const;
    // The whole content of `name`; throws when it cannot be read.
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::filesystem::path root_;
};

}  // namespace ferrodex::testing
