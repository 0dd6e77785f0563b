// The PE module file's checks: the built module passes them and yields its
// version strings; every cut of it and every damage of the fields the
// loader and the version reader follow is refused with a reason, both by
// the checks alone and by the loader, and never read outside the file.
#include "host/windows/pe_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "host/module_loader.h"
#include "host/strict_host.h"
#include "support/temp_dir.h"

namespace ferrodex::host::windows {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

std::string ReadModuleBytes() {
    std::ifstream in(FERRODEX_MODULE_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Where the headers of the built module are, found the simple way: this is
// the file the linker wrote, not a damaged one.
struct Layout {
    explicit Layout(const std::string& bytes) {
        coff = Get32(bytes, 0x3c) + 4;
        const std::uint16_t optionalSize = static_cast<std::uint16_t>(Get32(bytes, coff + 16));
        optional = coff + 20;
        const bool plus = (Get32(bytes, optional) & 0xffff) == 0x20b;
        directories = optional + (plus ? 112 : 96);
        sections = optional + optionalSize;
        sectionCount = Get32(bytes, coff + 2) & 0xffff;
        for (std::size_t i = 0; i < sectionCount; ++i) {
            if (bytes.compare(sections + i * 40, 6, ".rsrc\0", 6) == 0) {
                resourceSection = sections + i * 40;
                resourceData = Get32(bytes, resourceSection + 20);
            }
        }
    }
    std::size_t coff = 0;
    std::size_t optional = 0;
    std::size_t directories = 0;
    std::size_t sections = 0;
    std::size_t sectionCount = 0;
    std::size_t resourceSection = 0;
    std::size_t resourceData = 0;
};

TEST(PeImage, TheBuiltModulePassesAndHoldsItsVersionStrings) {
    const std::string module = ReadModuleBytes();
    std::string error;
    EXPECT_TRUE(CheckLoadableImage(module, error)) << error;
    std::string text;
    ASSERT_TRUE(ReadVersionStrings(module, text, error)) << error;
    EXPECT_THAT(text, StartsWith("[040904b0]\n"));
    EXPECT_THAT(text, HasSubstr("\nOriginalFilename=Ferrodex.x16\n"));
    // Values end at their zero character, which the resource counts in.
    EXPECT_THAT(text, Not(HasSubstr(std::string(1, '\0'))));
}

TEST(PeImage, TheOtherMachineIsRefused) {
    const std::string module = ReadModuleBytes();
    std::string error;
    const std::uint16_t other = kNativeMachine == kMachineAmd64 ? kMachineI386 : kMachineAmd64;
    EXPECT_FALSE(CheckLoadableImage(module, error, other));
    EXPECT_EQ(error, "built for another machine");
}

// Every cut of the file, the headers' bytes one by one and the rest at a
// stride, is refused: each part of the file belongs to something its
// headers declare.
TEST(PeImage, EveryCutIsRefused) {
    const std::string module = ReadModuleBytes();
    const std::string_view whole(module);
    const Layout layout(module);
    const std::size_t headersEnd = layout.sections + layout.sectionCount * 40;
    for (std::size_t cut = 0; cut < module.size(); cut += cut < headersEnd ? 1 : 997) {
        std::string error;
        std::string text;
        EXPECT_FALSE(CheckLoadableImage(whole.substr(0, cut), error)) << "cut at " << cut;
        EXPECT_THAT(error, Not(IsEmpty())) << "cut at " << cut;
        if (ReadVersionStrings(whole.substr(0, cut), text, error)) {
            // The resource may lie before the cut; it is then read whole.
            EXPECT_GT(cut, layout.resourceData) << "cut at " << cut;
        }
    }
    std::string error;
    EXPECT_FALSE(CheckLoadableImage(whole.substr(0, module.size() - 1), error));
}

struct Damage {
    const char* name;
    std::function<void(std::string&, const Layout&)> apply;
    const char* loadError;     // from CheckLoadableImage, or "" when it passes
    const char* versionError;  // from ReadVersionStrings, or "" when it reads
};

TEST(PeImage, DamagedFieldsAreNamed) {
    const std::string module = ReadModuleBytes();
    const Layout layout(module);
    const Damage damages[] = {
        {"no MZ", [](std::string& b, const Layout&) { b[0] = 'X'; }, "not a PE file",
         "not a PE file"},
        {"PE header past the end",
         [](std::string& b, const Layout&) { Put32(b, 0x3c, 0xfffffff0u); },
         "the PE header lies outside the file (is it truncated?)",
         "the PE header lies outside the file (is it truncated?)"},
        {"no PE signature", [](std::string& b, const Layout& l) { b[l.coff - 4] = 'X'; },
         "not a PE file", "not a PE file"},
        {"not a DLL",
         [](std::string& b, const Layout& l) {
             Put16(b, l.coff + 18, static_cast<std::uint16_t>(Get32(b, l.coff + 18) & 0xdfff));
         },
         "not a DLL", ""},
        {"an unknown optional header",
         [](std::string& b, const Layout& l) { Put16(b, l.optional, 0x107); },
         "the optional header is of an unknown kind", "the optional header is of an unknown kind"},
        {"sections past the end",
         [](std::string& b, const Layout& l) { Put16(b, l.coff + 2, 0xffff); },
         "the section table lies outside the file (is it truncated?)",
         "the section table lies outside the file (is it truncated?)"},
        {"a section's data past the end",
         [](std::string& b, const Layout& l) { Put32(b, l.sections + 20, 0x7ffffff0u); },
         "section 0 (.text) lies outside the file (is it truncated?)", ""},
        {"a directory outside the image",
         [](std::string& b, const Layout& l) { Put32(b, l.directories + 8, 0x7ffffff0u); },
         "data directory 1 lies outside the image", ""},
        {"the resources outside every section",
         [](std::string& b, const Layout& l) { Put32(b, l.directories + 16, 0x7ffffff0u); },
         "data directory 2 lies outside the image", "the resources lie outside the file"},
        {"no version resource in the tree",
         [](std::string& b, const Layout& l) {
             // The first entry of the root directory is the only type.
             Put32(b, l.resourceData + 16, 17);
         },
         "", "the file has no version resource"},
        {"a resource entry pointing away",
         [](std::string& b, const Layout& l) { Put32(b, l.resourceData + 20, 0xfffffff0u); }, "",
         "the resource tree is damaged"},
        {"a version block longer than the resource",
         [](std::string& b, const Layout& l) {
             // Down the tree's first entries to the data entry, then from
             // its address to the file offset of the version data.
             const std::size_t tree = l.resourceData;
             const std::uint32_t names = Get32(b, tree + 20) & 0x7fffffff;
             const std::uint32_t languages = Get32(b, tree + names + 20) & 0x7fffffff;
             const std::uint32_t leaf = Get32(b, tree + languages + 20);
             const std::size_t offset =
                 tree + (Get32(b, tree + leaf) - Get32(b, l.resourceSection + 12));
             Put16(b, offset, 0xffff);
         },
         "", "the version resource is damaged"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string copy = module;
        damage.apply(copy, layout);
        std::string error;
        EXPECT_EQ(CheckLoadableImage(copy, error), *damage.loadError == '\0');
        EXPECT_EQ(error, damage.loadError);
        error.clear();
        std::string text;
        EXPECT_EQ(ReadVersionStrings(copy, text, error), *damage.versionError == '\0');
        EXPECT_EQ(error, damage.versionError);
    }
}

// Random damage where the checks look; whatever is found is said.
TEST(PeImage, RandomDamageIsJudgedWithinTheFile) {
    const std::string module = ReadModuleBytes();
    const Layout layout(module);
    std::mt19937 random(15);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string copy = module;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            const bool inResources = random() % 2 == 0;
            const std::size_t at =
                inResources ? layout.resourceData + random() % 0x588 : random() % 1024;
            copy[at] = static_cast<char>(random());
        }
        std::string error;
        std::string text;
        if (!CheckLoadableImage(copy, error)) {
            ++refused;
            EXPECT_THAT(error, Not(IsEmpty()));
        }
        error.clear();
        if (!ReadVersionStrings(copy, text, error)) {
            EXPECT_THAT(error, Not(IsEmpty()));
        }
    }
    EXPECT_GT(refused, 0) << "no damage was ever found";
}

// The loader refuses a damaged file with its path and reason before the
// system maps it, and a name without a folder is the current folder's.
TEST(PeLoader, DamagedFilesAreRefusedWithTheirPathAndReason) {
    const std::string module = ReadModuleBytes();
    const ferrodex::testing::TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty.x16", "", "not a PE file"},
        {"text.x16", "put 1\n", "not a PE file"},
        {"headers.x16", module.substr(0, 600), "lies outside the file (is it truncated?)"},
        {"half.x16", module.substr(0, module.size() / 2),
         "lies outside the file (is it truncated?)"},
        {"short.x16", module.substr(0, module.size() - 1),
         "lies outside the file (is it truncated?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.WriteFile(c.name, c.bytes);
        StrictHost host;
        std::string error;
        EXPECT_EQ(LoadedXtra::Load(path, host, error), nullptr);
        EXPECT_THAT(error, StartsWith("cannot load the module: " + path + ": "));
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
}

TEST(PeLoader, ANameWithoutAFolderIsInTheCurrentFolder) {
    const ferrodex::testing::TempDir dir;
    std::filesystem::copy_file(FERRODEX_MODULE_PATH, dir.Path("Ferrodex.x16"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path(""));
    StrictHost host;
    std::string error;
    // A system DLL is found on the search path by LoadLibrary's own rule;
    // a name the user gave names a file here.
    EXPECT_EQ(LoadedXtra::Load("kernel32.dll", host, error), nullptr);
    EXPECT_THAT(error, HasSubstr("kernel32.dll: cannot open it"));
    error.clear();
    {
        StrictHost own;
        EXPECT_NE(LoadedXtra::Load("Ferrodex.x16", own, error), nullptr) << error;
    }
    std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace ferrodex::host::windows
