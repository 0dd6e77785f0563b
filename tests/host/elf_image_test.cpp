// The module file's checks on their own: the built module passes them, and
// no damage to its bytes makes them read outside the file (the sanitizer
// build would stop on it) or accept it without a word.
#include "host/posix/elf_image.h"

#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ferrodex::host::posix {
namespace {

using ::testing::HasSubstr;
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

// Where the dynamic string table lies in the file, and the file offset of
// its DT_STRSZ entry's value, read with the system's ELF layouts.
struct DynamicStrings {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t sizeEntry = 0;
};

DynamicStrings FindDynamicStrings(const std::string& module) {
    Elf64_Ehdr header;
    std::memcpy(&header, module.data(), sizeof header);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    std::memcpy(segments.data(), module.data() + header.e_phoff,
                segments.size() * sizeof(Elf64_Phdr));
    DynamicStrings found;
    std::uint64_t address = 0;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_DYNAMIC) {
            continue;
        }
        for (std::uint64_t at = segment.p_offset; at < segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, module.data() + at, sizeof entry);
            if (entry.d_tag == DT_STRTAB) {
                address = entry.d_un.d_ptr;
            } else if (entry.d_tag == DT_STRSZ) {
                found.size = entry.d_un.d_val;
                found.sizeEntry = at + offsetof(Elf64_Dyn, d_un);
            }
        }
    }
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            address < segment.p_vaddr + segment.p_filesz) {
            found.offset = segment.p_offset + (address - segment.p_vaddr);
        }
    }
    return found;
}

// The dynamic loader reads names from the string table up to a zero byte:
// a table whose last byte is not zero is refused here, before it is mapped.
TEST(ElfImage, ADynamicStringTableWithoutItsClosingZeroIsRefused) {
    const std::string module = ReadModuleBytes();
    ASSERT_EQ(module[EI_CLASS], ELFCLASS64) << "the cases patch a 64-bit image";
    const DynamicStrings strings = FindDynamicStrings(module);
    ASSERT_GT(strings.size, 1u);
    ASSERT_GT(strings.offset, 0u);
    ASSERT_EQ(module[strings.offset + strings.size - 1], '\0');
    ASSERT_NE(module[strings.offset + strings.size - 2], '\0') << "the last name's last letter";
    std::string unclosed = module;
    unclosed[strings.offset + strings.size - 1] = 'x';
    std::string shortened = module;
    const std::uint64_t oneLess = strings.size - 1;
    std::memcpy(shortened.data() + strings.sizeEntry, &oneLess, sizeof oneLess);
    const struct {
        const char* name;
        const std::string& bytes;
    } kCases[] = {{"its zero byte changed", unclosed}, {"its size one less", shortened}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(CheckLoadableImage(c.bytes, error));
        EXPECT_THAT(error, HasSubstr("does not end"));
    }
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
