// The module file's checks on their own: the built module passes them, and
// no damage to its bytes makes them read outside the file (the sanitizer
// build would stop on it) or accept it without a word.
#include "host/posix/elf_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace ferrodex::host::posix {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;

std::string ReadModuleBytes() {
    std::ifstream in(FERRODEX_MODULE_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ElfImage, TheBuiltModulePassesAndHoldsItsVersionSection) {
    const std::string module = ReadModuleBytes();
    std::string error;
    EXPECT_TRUE(CheckLoadableImage(module, error)) << error;
    std::string contents;
    ASSERT_TRUE(FindSection(module, ".ferrodex.version", contents, error)) << error;
    EXPECT_EQ(contents.rfind("[040904b0]\n", 0), 0u);
}

// Random damage where the checks look (the headers and tables at the start,
// the section table at the end), then every cut of some damaged copies.
TEST(ElfImage, DamagedBytesAreJudgedWithinTheFile) {
    const std::string module = ReadModuleBytes();
    ASSERT_GT(module.size(), 65536u);
    std::mt19937 random(15);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string copy = module;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            const bool atEnd = random() % 4 == 0;
            const std::size_t at = atEnd ? copy.size() - 1 - random() % 4096 : random() % 65536;
            copy[at] = static_cast<char>(random());
        }
        if (round % 100 == 0) {
            copy.resize(random() % copy.size());
        }
        std::string error;
        std::string contents;
        if (!CheckLoadableImage(copy, error)) {
            ++refused;
            EXPECT_THAT(error, Not(IsEmpty()));
        }
        error.clear();
        if (!FindSection(copy, ".ferrodex.version", contents, error)) {
            EXPECT_THAT(error, Not(IsEmpty()));
        }
    }
    EXPECT_GT(refused, 0) << "no damage was ever found";
}

}  // namespace
}  // namespace ferrodex::host::posix
