// A module the system loader refuses is answered with the system's reason,
// as one clause of the loader's sentence: without the full stop and line end
// of the system's own message text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "host/module_loader.h"
#include "support/temp_dir.h"

namespace ferrodex::host {
namespace {

using ::testing::StartsWith;

std::string ReadModuleBytes() {
    std::ifstream in(FERRODEX_MODULE_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Win32LoadError, CarriesNoFullStopOfTheSystemsOwn) {
    std::string module = ReadModuleBytes();
    // The name of a library it imports, changed to one that is nowhere: the
    // file stays sound, and the system loader refuses it.
    std::string lower = module;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const std::size_t at = lower.find("kernel32.dll");
    ASSERT_NE(at, std::string::npos);
    module.replace(at, 12, "KERNEL99.dll");
    const testing::TempDir dir;
    const std::string path = dir.WriteFile("Unresolved.x16", module);
    StrictHost host;
    std::string error;
    EXPECT_EQ(LoadedXtra::Load(path, host, error), nullptr);
    const std::string prefix = "cannot load the module: " + path + ": ";
    ASSERT_THAT(error, StartsWith(prefix));
    const std::string reason = error.substr(prefix.size());
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(reason.back(), '.') << reason;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
}

}  // namespace
}  // namespace ferrodex::host
