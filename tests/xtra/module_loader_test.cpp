// The host's loader over the built module file: loading, registration, the
// method table as the host reads it, objects, and host faults on the way.
#include "host/module_loader.h"

#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_text.h"
#include "host/module_library.h"
#include "project_version.h"
#include "support/temp_dir.h"

namespace ferrodex::host {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kModule = FERRODEX_MODULE_PATH;

// ---------------------------------------------------------------- loading

class LoaderTest : public ::testing::Test {
protected:
    // The module goes first, because unloading it gives back the global-handler instance and any
    // objects a test left alive. Finish then sees what was really left over; called earlier, it
    // would count things still in use.
    void TearDown() override {
        xtra.reset();
        EXPECT_THAT(host.Finish(), IsEmpty());
    }

    // Loads the built module into the fixture, which keeps ownership; the reference is good until
    // TearDown. ASSERT macros need a function that returns void, so a failed load is reported by
    // EXPECT and then thrown. googletest turns the exception into a failure of the test.
    LoadedXtra& LoadModule() {
        std::string error;
        xtra = LoadedXtra::Load(kModule, host, error);
        EXPECT_NE(xtra, nullptr) << error;
        if (xtra == nullptr) {
            throw std::runtime_error(error);
        }
        return *xtra;
    }

    // The host is declared before the module, so it is destroyed after it: the module still needs
    // its host while it is being released.
    StrictHost host{HostChecks::kFull};
    std::unique_ptr<LoadedXtra> xtra;
};

TEST_F(LoaderTest, RegistersAndReadsTheMethodTable) {
    LoadedXtra& loaded = LoadModule();
    EXPECT_EQ(loaded.LingoName(), "Ferrodex");
    // rfind with start position 0 can match at offset 0 and nowhere else, which makes this a test
    // for the beginning of the text.
    EXPECT_EQ(loaded.MethodTableText().rfind("xtra Ferrodex\n", 0), 0u);
    // A method's number is its place in the table, and CallMethod takes that number. Numbers 0 to
    // 27 are object methods and 28 to 32 are global handlers, so a method added or moved in the
    // table changes the numbers used throughout these tests.
    ASSERT_EQ(loaded.Methods().size(), 33u);
    for (std::size_t i = 0; i < loaded.Methods().size(); ++i) {
        EXPECT_EQ(loaded.Methods()[i].number, static_cast<std::int32_t>(i));
        EXPECT_EQ(loaded.Methods()[i].isGlobal, i >= 28) << i;
    }
    // The argument lists hold neither the leading "object me" nor a closing "*". The star shows up
    // as optionalArgs instead, so openFile has two named arguments and the flag set.
    const MethodInfo& open = loaded.Methods()[1];
    EXPECT_EQ(open.name, "openFile");
    EXPECT_THAT(open.argTypes, ElementsAre("integer", "string"));
    EXPECT_THAT(open.argNames, ElementsAre("permissions", "fileName"));
    EXPECT_TRUE(open.optionalArgs);
    const MethodInfo& stamp = loaded.Methods()[29];
    EXPECT_EQ(stamp.name, "frdxSetFileCreationTime");
    EXPECT_THAT(stamp.argTypes, ElementsAre("string", "string"));
    EXPECT_THAT(stamp.argNames, ElementsAre("fileName", "timeStamp"));
    EXPECT_FALSE(stamp.optionalArgs);
    EXPECT_THAT(loaded.Methods()[20].argTypes, ElementsAre("any"));
    EXPECT_THAT(loaded.Methods()[0].argTypes, IsEmpty());
}

TEST_F(LoaderTest, FindsMethodsIgnoringAsciiCase) {
    LoadedXtra& loaded = LoadModule();
    const struct {
        const char* name;
        std::int32_t number;
    } kCases[] = {{"readBytes", 6},       {"READBYTES", 6}, {"readbytes", 6},
                  {"FRDXDELETEFILE", 32}, {"new", 0},       {"closeFile", 27}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const MethodInfo* method = loaded.FindMethod(c.name);
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(method->number, c.number);
    }
    // The whole name must match: "readByte" is readBytes without its last letter, and "me" is an
    // argument name in the table, not a method.
    EXPECT_EQ(loaded.FindMethod("readByte"), nullptr);
    EXPECT_EQ(loaded.FindMethod(""), nullptr);
    EXPECT_EQ(loaded.FindMethod("me"), nullptr);
}

TEST_F(LoaderTest, KeepsTheClassListAndGivesItBack) {
    LoadedXtra& loaded = LoadModule();
    ASSERT_EQ(loaded.ClassList().size(), 6u);
    EXPECT_TRUE(SameId(loaded.ClassList()[1].interfaceId, moa_ids::kIMoaRegister));
    // The list and the registration instance are given back: what lives is
    // the global-handler instance and its two interface objects.
    EXPECT_EQ(host.LiveAllocations(), 2u);
    // The global-handler instance lives as long as the loader does, so the module must refuse to
    // be unloaded even when no object has been made.
    EXPECT_EQ(loaded.CanUnloadNow(), ErrStillInUse);
}

TEST_F(LoaderTest, ObjectsComeAndGo) {
    LoadedXtra& loaded = LoadModule();
    std::string error;
    const std::uint32_t first = loaded.NewObject(error);
    const std::uint32_t second = loaded.NewObject(error);
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(loaded.ObjectCount(), 2u);
    // Two allocations belong to the global-handler instance and two to each object: 2 + 2 * 2 = 6.
    // Dropping one object brings the count to 4.
    EXPECT_EQ(host.LiveAllocations(), 6u) << "two interface objects for each instance";
    // Method 2 on a fresh object answers this error text, which shows that the call reached a
    // working instance without needing a file.
    EXPECT_EQ(loaded.CallMethod(first, 2, {}),
              Value(std::string("Error: file has not been opened")));
    loaded.DropObject(first);
    EXPECT_EQ(loaded.ObjectCount(), 1u);
    EXPECT_EQ(host.LiveAllocations(), 4u);
    // The second object is left alive on purpose: TearDown resets the loader with it still there,
    // and Finish must then find nothing left over.
    EXPECT_THAT(host.TakeViolations(), IsEmpty());
    // The rest goes with the loader.
}

TEST_F(LoaderTest, AnUnknownObjectIsABreachNotACrash) {
    LoadedXtra& loaded = LoadModule();
    EXPECT_EQ(loaded.CallMethod(99, 2, {}), Value(Void{}));
    loaded.DropObject(99);
    // Taking the violations also removes them from the host. Without this the two expected
    // breaches would still be there in TearDown, whose Finish must come back empty.
    const std::vector<std::string> violations = host.TakeViolations();
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_THAT(violations[0], HasSubstr("no object 99"));
    EXPECT_THAT(violations[1], HasSubstr("no object 99"));
}

TEST(LoaderErrors, MissingOrForeignFilesAreRefused) {
    ferrodex::testing::TempDir dir;
    // A FIFO with no writer would hang a reader that waits for one.
    ASSERT_EQ(mkfifo(dir.Path("fifo.x16").c_str(), 0600), 0);
    // Each path fails in its own way: nothing there, wrong contents, no contents, or not a regular
    // file. /dev/zero never reaches an end, so a loader that read it whole before looking at the
    // kind of file would not return.
    const struct {
        const char* name;
        std::string path;
    } kCases[] = {
        {"missing", dir.Path("nothing.x16")},
        {"not a library", dir.WriteFile("text.x16", "xtra Ferrodex\n")},
        {"empty", dir.WriteFile("empty.x16", "")},
        {"a folder", dir.Path("")},
        {"a FIFO", dir.Path("fifo.x16")},
        {"a device", "/dev/zero"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case keeps a leftover or a breach from being blamed on the next
        // one.
        StrictHost host{HostChecks::kFull};
        std::string error;
        EXPECT_EQ(LoadedXtra::Load(c.path, host, error), nullptr);
        EXPECT_THAT(error, StartsWith("cannot load the module: "));
        EXPECT_THAT(error, HasSubstr(c.path));
        EXPECT_THAT(host.Finish(), IsEmpty());
    }
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string
// rather than an error.
std::string ReadModuleBytes() {
    std::ifstream in(kModule, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads a file that must be refused: a reason, nothing handed out left over.
// With a `reason`, the error must name it too.
void ExpectRefused(const std::string& path, const char* reason = "") {
    StrictHost host{HostChecks::kFull};
    std::string error;
    EXPECT_EQ(LoadedXtra::Load(path, host, error), nullptr);
    EXPECT_THAT(error, StartsWith("cannot load the module: " + path + ": "));
    EXPECT_THAT(error, HasSubstr(reason));
    EXPECT_THAT(host.Finish(), IsEmpty());
}

// A copy of the module cut short anywhere, header, segments or section
// table, is refused with a reason; mapping it would fault past its end.
TEST(LoaderFaults, ATruncatedModuleIsRefusedWhereverItIsCut) {
    const std::string module = ReadModuleBytes();
    // The fixed cuts below must all be shorter than the module. An unreadable module, read as an
    // empty string, also stops here, before size() - 1 can wrap around.
    ASSERT_GT(module.size(), 4096u);
    ferrodex::testing::TempDir dir;
    // The fixed cuts sit around the ELF header: 4 bytes are the magic, 16 the identification
    // bytes, and 64 the whole 64-bit header, tried with one byte less and one more. The last cut
    // loses a single byte of the file.
    std::vector<std::size_t> cuts = {1, 4, 16, 63, 64, 65, module.size() - 1};
    // The step walks the whole file from the empty cut on: 0, 997, 1994 and so forth. It shares no
    // factor with the page size of 4096, so the cuts fall at changing places within a page.
    for (std::size_t cut = 0; cut < module.size(); cut += 997) {
        cuts.push_back(cut);
    }
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        ExpectRefused(dir.WriteFile("cut.x16", module.substr(0, cut)));
    }
}

TEST(LoaderFaults, RandomBytesAreRefused) {
    const std::string module = ReadModuleBytes();
    ferrodex::testing::TempDir dir;
    // The fixed seed gives the same bytes on every run, since the standard defines the sequence of
    // mt19937; a failure can be repeated.
    std::mt19937 random(20261222);
    // The generator is captured by reference, so each call goes on in the sequence. A captured
    // copy could not be advanced in this lambda, and a fresh one would repeat the same bytes.
    auto randomBytes = [&random](std::size_t length) {
        std::string bytes(length, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random() & 0xFF);
        }
        return bytes;
    };
    // The kinds get further into the checks one by one: no magic, a magic with valid class, byte
    // order and version, then a complete valid header. "\x7F" stands apart from "ELF" because a
    // hex escape takes in every hex digit that follows, and E is one.
    const struct {
        const char* name;
        std::string prefix;
    } kKinds[] = {
        {"random bytes", ""},
        {"ELF magic, then random bytes", std::string("\x7F"
                                                     "ELF\x02\x01\x01",
                                                     7)},
        {"the module's ELF header, then random bytes", module.substr(0, 64)},
    };
    for (const auto& kind : kKinds) {
        // Length 0 leaves the prefix alone, so the three kinds become an empty file, 7 bytes, and
        // a header of 64 bytes with nothing behind it.
        for (const std::size_t length : {0, 1, 100, 5000, 70000}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(length));
            ExpectRefused(dir.WriteFile("random.x16", kind.prefix + randomBytes(length)));
        }
    }
}

// A copy of the module with one header field changed: each is refused with
// its reason before the file is mapped.
TEST(LoaderFaults, ADamagedHeaderIsRefusedWithItsReason) {
    const std::string module = ReadModuleBytes();
    ASSERT_GE(module.size(), sizeof(Elf64_Ehdr));
    ASSERT_EQ(module[EI_CLASS], ELFCLASS64) << "the cases below patch a 64-bit header";
    Elf64_Ehdr header;
    // The header is copied out rather than read through a cast pointer, because the bytes of a
    // string need not be aligned for an Elf64_Ehdr.
    std::memcpy(&header, module.data(), sizeof header);
    ASSERT_GT(header.e_phnum, 0);
    Elf64_Phdr first;
    std::memcpy(&first, module.data() + header.e_phoff, sizeof first);
    const std::uint64_t size = module.size();
    // Overwrites as many bytes as the type of `value` has, so the type must be as wide as the
    // field: one byte in e_ident, two for e_type or e_phnum, eight for offsets and sizes. A wider
    // type would also damage the fields after it.
    auto patched = [&module](std::size_t offset, const auto& value) {
        std::string copy = module;
        std::memcpy(copy.data() + offset, &value, sizeof value);
        return copy;
    };
    const std::size_t firstSegment = header.e_phoff;
    // Each case damages one field and leaves the rest valid, so the reason must come from that
    // field. Program headers at size - 8 leave 8 bytes for entries of 56. An offset of all ones
    // wraps when a length is added: plus 0x1000 it becomes 0xFFF, which a plain check of the sum
    // against the file size would accept.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } kCases[] = {
        {"other byte order", patched(EI_DATA, std::uint8_t{ELFDATA2MSB}), "byte order"},
        {"32-bit class", patched(EI_CLASS, std::uint8_t{ELFCLASS32}), "ELF class"},
        {"unknown class", patched(EI_CLASS, std::uint8_t{7}), "unknown ELF class"},
        {"a program", patched(offsetof(Elf64_Ehdr, e_type), std::uint16_t{ET_EXEC}),
         "not a shared library"},
        {"another machine", patched(offsetof(Elf64_Ehdr, e_machine), std::uint16_t{EM_S390}),
         "another machine"},
        {"program headers past the end", patched(offsetof(Elf64_Ehdr, e_phoff), size - 8),
         "program headers"},
        {"program header count past the end",
         patched(offsetof(Elf64_Ehdr, e_phnum), std::uint16_t{0xFFFF}), "program headers"},
        {"a segment past the end",
         patched(firstSegment + offsetof(Elf64_Phdr, p_filesz), std::uint64_t{size}),
         "loaded segment"},
        {"a segment offset that wraps",
         patched(firstSegment + offsetof(Elf64_Phdr, p_offset), ~std::uint64_t{0}),
         "loaded segment"},
        {"section table past the end", patched(offsetof(Elf64_Ehdr, e_shoff), size),
         "section table"},
        {"section count past the end",
         patched(offsetof(Elf64_Ehdr, e_shnum), std::uint16_t{0xFFFF}), "section table"},
    };
    // The cases are built by now, but none has been loaded. If the first segment were of another
    // type, the two segment cases would damage something the loaded-segment check does not look
    // at.
    ASSERT_EQ(first.p_type, PT_LOAD) << "the segment cases patch the first, loaded, segment";
    ferrodex::testing::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(dir.WriteFile("damaged.x16", c.bytes), c.reason);
    }
}

// A copy of the module with one dynamic entry changed, so that it leads the
// dynamic loader outside what the module maps: refused before mapping.
TEST(LoaderFaults, ADamagedDynamicEntryIsRefusedWithItsReason) {
    const std::string module = ReadModuleBytes();
    Elf64_Ehdr header;
    std::memcpy(&header, module.data(), sizeof header);
    std::uint64_t dynamicAt = 0;
    std::uint64_t dynamicSize = 0;
    // Finds where the dynamic table lies in the file. p_offset is the position in the file, not
    // the address in memory, so it can be used directly on the module's bytes. Without such a
    // segment the size stays 0 and the assertion below stops the test.
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, module.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_DYNAMIC) {
            dynamicAt = segment.p_offset;
            dynamicSize = segment.p_filesz;
        }
    }
    ASSERT_GT(dynamicSize, 0u);
    // Every entry of `tag` gets `value` (as its tag with `retag`).
    auto patched = [&](Elf64_Sxword tag, std::uint64_t value, bool retag = false) {
        std::string copy = module;
        int found = 0;
        // The bound takes whole entries only, so a partial one at the end is not read. The walk
        // neither stops at the first match nor at DT_NULL: DT_NEEDED can occur several times, and
        // linkers often leave more than one DT_NULL at the end.
        for (std::uint64_t at = dynamicAt; at + sizeof(Elf64_Dyn) <= dynamicAt + dynamicSize;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, copy.data() + at, sizeof entry);
            if (entry.d_tag == tag) {
                ++found;
                // The value of a DT_NULL entry means nothing, so damage there needs a new tag.
                // Every DT_NULL must change, or the next one would still close the table.
                if (retag) {
                    entry.d_tag = static_cast<Elf64_Sxword>(value);
                } else {
                    // d_val and d_ptr share the same 64 bits of the union, so this sets addresses
                    // such as DT_STRTAB as well as sizes such as DT_STRSZ.
                    entry.d_un.d_val = value;
                }
                std::memcpy(copy.data() + at, &entry, sizeof entry);
            }
        }
        // With no matching entry the copy would equal the module and load without trouble, so the
        // case would fail for a misleading reason. This names the real one. It is an EXPECT
        // because the lambda returns a value.
        EXPECT_GT(found, 0) << "the module has no dynamic entry " << tag;
        return copy;
    };
    // Serves as an address, a length and an offset into the strings. It lies just below 2^47, far
    // past what the module maps, yet adding an ordinary offset does not overflow 64 bits, so these
    // cases test the bounds and not wrapping.
    constexpr std::uint64_t kFar = 0x7FFF00000000;
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } kCases[] = {
        {"string table far away", patched(DT_STRTAB, kFar), "string table"},
        {"string table too long", patched(DT_STRSZ, kFar), "string table"},
        {"symbol table far away", patched(DT_SYMTAB, kFar), "points outside"},
        {"hash table far away", patched(DT_GNU_HASH, kFar), "points outside"},
        {"relocations too long", patched(DT_RELASZ, kFar), "dynamic table"},
        {"a needed library's name past the strings", patched(DT_NEEDED, kFar), "names a string"},
        {"no closing entry", patched(DT_NULL, DT_DEBUG, true), "do not end"},
    };
    ferrodex::testing::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(dir.WriteFile("damaged.x16", c.bytes), c.reason);
    }
}

// The trial apart from this process, on its own: how each way a trial can
// end is told. Each case names a file of its own, so that no earlier pass
// of the same bytes lets it through untried.
TEST(LoadApart, EachWayATrialEndsIsTold) {
    ferrodex::testing::TempDir dir;
    const struct {
        const char* name;
        std::function<void()> trial;
        bool passes;
        const char* reason;
    } kCases[] = {
        {"runs to its end", [] {}, true, ""},
        {"throws", [] { throw std::runtime_error("told by the load itself"); }, true, ""},
        {"faults", [] { std::raise(SIGSEGV); }, false, "ended in signal 11 ("},
        {"aborts with last words",
         [] {
             std::fputs("the loader's last words\n", stderr);
             std::abort();
         },
         false, "ended in signal 6 (Aborted): the loader's last words"},
        {"ends the process itself", [] { std::exit(3); }, false, "with status 125"},
        {"leaves an exit handler that faults", [] { std::atexit([] { std::raise(SIGBUS); }); },
         false, "ended in signal 7 ("},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.WriteFile("trial.x16", "bytes " + std::to_string(n++));
        std::string error;
        EXPECT_EQ(TryLoadApart(path, c.trial, error), c.passes);
        if (!c.passes) {
            EXPECT_THAT(error, StartsWith(path + ": loading it "));
            EXPECT_THAT(error, HasSubstr(c.reason));
        }
    }
}

TEST(LoadApart, BytesThatPassedAreNotTriedAgain) {
    ferrodex::testing::TempDir dir;
    const std::string first = dir.WriteFile("first.x16", "the same bytes");
    const std::string second = dir.WriteFile("second.x16", "the same bytes");
    std::string error;
    ASSERT_TRUE(TryLoadApart(
        first, [] {}, error))
        << error;
    // Were it tried, it would fault.
    EXPECT_TRUE(TryLoadApart(
        second, [] { std::raise(SIGSEGV); }, error))
        << error;
    dir.WriteFile("second.x16", "other bytes");
    EXPECT_FALSE(TryLoadApart(
        second, [] { std::raise(SIGSEGV); }, error));
}

// Changes the current folder for the scope of a test.
class CurrentFolder {
public:
    // The old folder is saved before the change. If the change throws, the constructor does not
    // finish, the destructor does not run, and the current folder is still the old one.
    explicit CurrentFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(saved_); }
    // A copy would set the folder back a second time, perhaps after another change had been made.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path saved_;
};

TEST(LoaderPaths, ANameWithoutAFolderIsAFileInTheCurrentFolder) {
    ferrodex::testing::TempDir dir;
    dir.WriteFile("Ferrodex.x16", ReadModuleBytes());
    // Declared after `dir` and so destroyed before it: the process has left the temporary folder
    // by the time `dir` goes away. The current folder belongs to the whole process, so other
    // threads see the change too.
    CurrentFolder here(dir.Path(""));
    {
        StrictHost host{HostChecks::kFull};
        std::string error;
        // The system's dlopen looks up a name without a slash on its search path and not in the
        // current folder, so a bare name handed straight to it would miss this file.
        std::unique_ptr<LoadedXtra> loaded = LoadedXtra::Load("Ferrodex.x16", host, error);
        ASSERT_NE(loaded, nullptr) << error;
        EXPECT_EQ(loaded->LingoName(), "Ferrodex");
        // Unloads before Finish, which would otherwise find the global-handler instance still
        // alive.
        loaded.reset();
        EXPECT_THAT(host.Finish(), IsEmpty());
    }
    // The C library is on the search path, and loaded in this process, but
    // no file of that name is here.
    StrictHost host{HostChecks::kFull};
    std::string error;
    EXPECT_EQ(LoadedXtra::Load("libc.so.6", host, error), nullptr);
    EXPECT_THAT(error, StartsWith("cannot load the module: libc.so.6: cannot open it: "));
    EXPECT_THAT(host.Finish(), IsEmpty());
}

// Every allocation of a load failing in turn: the load is refused with a
// reason, and nothing the host handed out is left over.
TEST(LoaderFaults, EachAllocationFailingRefusesTheLoadCleanly) {
    int failures = 0;
    // `skip` is the number of allocations that pass before one fails. Rounds 0 to 3 each break a
    // different step, and in round 4 the load needs no fifth allocation, so it succeeds and ends
    // the loop. The limit of 20 keeps a load that never succeeds from looping forever; the count
    // below then fails.
    for (int skip = 0; skip < 20; ++skip) {
        SCOPED_TRACE(skip);
        StrictHost host{HostChecks::kFull};
        host.Fail(HostOp::kAlloc, skip);
        std::string error;
        std::unique_ptr<LoadedXtra> loaded = LoadedXtra::Load(kModule, host, error);
        if (loaded != nullptr) {
            loaded.reset();
            EXPECT_THAT(host.Finish(), IsEmpty());
            break;
        }
        ++failures;
        EXPECT_THAT(error, HasSubstr("0x80040002")) << error;
        EXPECT_THAT(host.Finish(), IsEmpty());
    }
    // The class list, the register interface and the two interfaces of the
    // global-handler instance.
    EXPECT_EQ(failures, 4);
}

TEST_F(LoaderTest, NewObjectUnderHostFaultsGivesEverythingBack) {
    LoadedXtra& loaded = LoadModule();
    // The first two cases show the order of creation: IMoaInitFromDict, then IMoaDrxLingo. With
    // skip 1 the first interface object already exists when the second fails, so it must be given
    // back.
    const struct {
        const char* name;
        HostOp op;
        int skip;
        const char* reason;
    } kCases[] = {
        {"first interface object", HostOp::kAlloc, 0, "IMoaInitFromDict answered 0x80040002"},
        {"second interface object", HostOp::kAlloc, 1, "IMoaDrxLingo answered 0x80040002"},
        {"value interface", HostOp::kQueryValueApi, 0, "create answered 0x80040004"},
        {"memory interface", HostOp::kQueryMemoryApi, 0, "create answered 0x80040004"},
    };
    // Measured after loading, so the global-handler instance's own allocations are not taken for a
    // leak.
    const std::size_t allocationsBefore = host.LiveAllocations();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host.Fail(c.op, c.skip);
        std::string error;
        // 0 means that no object was made; real object numbers are greater than 0.
        EXPECT_EQ(loaded.NewObject(error), 0u);
        EXPECT_THAT(error, HasSubstr(c.reason));
        // Disarms the fault before the checks, so that one which was not used up cannot strike in
        // the next case.
        host.ClearFaults();
        EXPECT_EQ(loaded.ObjectCount(), 0u);
        EXPECT_EQ(host.LiveAllocations(), allocationsBefore);
        EXPECT_EQ(host.ValueApiRefs(), 1) << "the global-handler instance's reference only";
        EXPECT_EQ(host.MemoryApiRefs(), 1);
        EXPECT_THAT(host.TakeViolations(), IsEmpty());
    }
    std::string error;
    EXPECT_GT(loaded.NewObject(error), 0u) << "the loader works on after the faults";
}

// A module whose interface objects answer 1 to their last release: each
// such release is a breach the loader names, and the load and the objects
// still work.
TEST(LoaderChecks, ALastReleaseThatDoesNotAnswerZeroIsABreach) {
    StrictHost host{HostChecks::kFull};
    std::string error;
    std::unique_ptr<LoadedXtra> loaded = LoadedXtra::Load(FERRODEX_DEFECT_MODULE_PATH, host, error);
    ASSERT_NE(loaded, nullptr) << error;
    // The load itself releases the registration interface, so this breach is there before any
    // object is made. Taking it here leaves the later checks with new breaches only.
    EXPECT_THAT(host.TakeViolations(),
                ElementsAre("IMoaRegister: the host's last Release answered 1 instead of 0"));
    const std::uint32_t object = loaded->NewObject(error);
    ASSERT_GT(object, 0u) << error;
    EXPECT_EQ(loaded->CallMethod(object, 2, {}),
              Value(std::string("Error: file has not been opened")));
    EXPECT_THAT(host.TakeViolations(), IsEmpty());
    loaded->DropObject(object);
    // ElementsAre also checks the order: the interfaces are released in the reverse order of their
    // creation, IMoaDrxLingo before IMoaInitFromDict.
    EXPECT_THAT(
        host.TakeViolations(),
        ElementsAre("object 1: IMoaDrxLingo: the host's last Release answered 1 instead of 0",
                    "object 1: IMoaInitFromDict: the host's last Release answered 1 "
                    "instead of 0"));
    loaded.reset();
    // The global-handler instance is released when the loader goes, so its two breaches can be
    // seen only after the reset, and Finish hands them over.
    EXPECT_THAT(host.Finish(), ElementsAre(HasSubstr("the instance for global handlers: "
                                                     "IMoaDrxLingo: the host's last Release"),
                                           HasSubstr("the instance for global handlers: "
                                                     "IMoaInitFromDict: the host's last Release")));
}

// ---------------------------------------------------------------- the text

TEST(ParseMethodTable, ReadsDeclarationsAndSkipsComments) {
    std::string name;
    std::vector<MethodInfo> methods;
    std::string error;
    // A star before the name marks a global handler, while a star as the last argument allows
    // further arguments. Comment lines take no number: "second" follows two of them and a bare
    // "--" and is still method 1.
    ASSERT_TRUE(
        ParseMethodTable("xtra Demo\n-- a comment\n-- \nfirst object me, integer count, *\n--\n"
                         "* second string path, any value\n* third\n--\n",
                         name, methods, error))
        << error;
    EXPECT_EQ(name, "Demo");
    ASSERT_EQ(methods.size(), 3u);
    EXPECT_EQ(methods[0].name, "first");
    EXPECT_FALSE(methods[0].isGlobal);
    EXPECT_THAT(methods[0].argTypes, ElementsAre("integer"));
    EXPECT_TRUE(methods[0].optionalArgs);
    EXPECT_EQ(methods[1].number, 1);
    EXPECT_TRUE(methods[1].isGlobal);
    EXPECT_THAT(methods[1].argNames, ElementsAre("path", "value"));
    EXPECT_THAT(methods[2].argTypes, IsEmpty());
}

TEST(ParseMethodTable, RefusesTextThatBreaksTheFormat) {
    // The reasons pin down where the parser stops. "xtra Demo" has 9 characters, so the carriage
    // return after it is at offset 9, counted from 0; the line numbers count from 1.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } kCases[] = {
        {"carriage return", "xtra Demo\r\nnew object me\r\n", "offset 9"},
        {"non-ASCII byte", "xtra Demo\n-- caf\xC3\xA9\n", "not printable ASCII"},
        {"tab", "xtra Demo\nnew\tobject me\n", "not printable ASCII"},
        {"no final line feed", "xtra Demo\nnew object me", "line feed"},
        {"no xtra line", "new object me\n", "line 1"},
        {"empty line", "xtra Demo\n\nnew object me\n", "line 2: empty line"},
        {"method without me", "xtra Demo\nnew integer count\n", "object me"},
        {"star not last", "xtra Demo\nopen object me, *, integer count\n", "last argument"},
        {"unknown type", "xtra Demo\nopen object me, number count\n", "number count"},
        {"name missing", "xtra Demo\nopen object me, integer\n", "integer"},
        {"bad method name", "xtra Demo\n1open object me\n", "method name"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string name;
        std::vector<MethodInfo> methods;
        std::string error;
        EXPECT_FALSE(ParseMethodTable(c.text, name, methods, error));
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
}

// ---------------------------------------------------------------- version record

TEST(VersionRecord, ReadFromTheModuleFile) {
    std::string error;
    const std::map<std::string, std::string> record = LoadedXtra::ReadVersionRecord(kModule, error);
    EXPECT_EQ(error, "");
    const std::map<std::string, std::string> kFixed = {
        {"FileDescription",
         "Ferrodex Xtra, called from Macromedia Director 5 and later (16-bit version)"},
        {"FileVersion", ferrodex::testing::FileVersionText()},
        {"ProductVersion", ferrodex::testing::FileVersionText()},
        {"InternalName", "FERRODEX"},
        {"OriginalFilename", "Ferrodex.x16"},
        {"CompanyName", "Ferrodex"},
        {"ProductName", "Ferrodex"},
    };
    for (const auto& [key, value] : kFixed) {
        // The count is asserted first because at() throws on a missing key, which would end the
        // test without naming the key.
        ASSERT_EQ(record.count(key), 1u) << key;
        EXPECT_EQ(record.at(key), value) << key;
    }
    // The wording of these two entries is left open; they just have to be there and hold some
    // text.
    for (const char* key : {"Comments", "LegalCopyright"}) {
        ASSERT_EQ(record.count(key), 1u) << key;
        EXPECT_FALSE(record.at(key).empty()) << key;
    }
}

// objcopy, an independent reader of the file, finds the same entries.
TEST(VersionRecord, MatchesWhatObjcopyExtracts) {
    ferrodex::testing::TempDir dir;
    const std::string out = dir.Path("section.bin");
    const std::string command = "objcopy -O binary --only-section=.ferrodex.version '" +
                                std::string(kModule) + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string section = dir.ReadFile("section.bin");
    // The text ends at the first NUL, and whatever follows it in the section is dropped. Without a
    // NUL, find answers npos and substr keeps everything.
    section = section.substr(0, section.find('\0'));
    std::istringstream lines(section);
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    EXPECT_EQ(line, "[040904b0]");
    std::map<std::string, std::string> expected;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign, so a value may contain others: "FileVersion=1, 0, 8,
        // 23" gives the key FileVersion and the value "1, 0, 8, 23".
        const std::size_t equals = line.find('=');
        ASSERT_NE(equals, std::string::npos) << line;
        expected[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::string error;
    // Whole maps are compared, so an entry that the reader drops, adds or changes fails the test.
    EXPECT_EQ(LoadedXtra::ReadVersionRecord(kModule, error), expected);
}

TEST(VersionRecord, FilesWithoutOneAreRefused) {
    ferrodex::testing::TempDir dir;
    // The text file holds a line that looks like a record entry, so a reader that searched for
    // such lines without checking for ELF would be caught. /proc/self/exe is the running test
    // program: a complete ELF file, but without the section.
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } kCases[] = {
        {"missing", dir.Path("nothing"), "cannot open"},
        {"not ELF", dir.WriteFile("text", "FileVersion=1, 0, 8, 23\n"), "not an ELF file"},
        {"truncated ELF",
         dir.WriteFile("short", std::string("\x7F"
                                            "ELF\x02\x01\x01",
                                            7)),
         "not an ELF file"},
        {"ELF without the section", "/proc/self/exe", "no section .ferrodex.version"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_THAT(LoadedXtra::ReadVersionRecord(c.path, error), IsEmpty());
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
}

}  // namespace
}  // namespace ferrodex::host
