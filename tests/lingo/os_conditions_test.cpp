// The file methods and the global handlers under real conditions of the
// operating system: exhausted descriptors, a file-size limit, a FIFO, other
// programs writing or holding the file, files with no write permission.
// Conditions that must not reach the test program run in a forked child.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "lingo/lingo_call.h"
#include "support/child_process.h"
#include "support/lingo_test.h"

namespace ferrodex::lingo {
namespace {

using host::Symbol;
using host::Value;
using testing::ChildReport;
using testing::InChild;
using testing::IsInteger;
using testing::IsString;
using testing::IsSymbol;
using testing::LingoObject;
using testing::OpenDescriptorCount;
using testing::Partner;

constexpr std::int32_t kReadOnly = 1;
constexpr std::int32_t kReadWrite = 2;

constexpr const char* kOpenError = "Error: couldn't create or open file";
constexpr const char* kWriteError = "Error: couldn't write data";
constexpr const char* kFlushError = "Error: can't flush file";
constexpr const char* kStampOpenReadError = "Error: couldn't open file for read";
constexpr const char* kStampOpenReadWriteError = "Error: couldn't open file for read/write";
constexpr const char* kCannotDelete = "Error: can't delete file";
constexpr const char* kDeleteTrouble = "Error: trouble deleting file";
constexpr const char* kSomeStamp = "2001/02/03 04:05:06";

// Appends to or truncates a file as another program would: through its own
// descriptor, taking no lock.
void AppendRaw(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void TruncateRaw(const std::string& path, off_t size) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

off_t SizeOnDisk(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class OsConditionsTest : public testing::LingoTest {
protected:
    // A call made in a child: the answer, and any breach of the host noted in
    // the report.
    Value ChildCall(ChildReport& report, LingoObject& object, int method,
                    std::vector<Value> args = {}) {
        Value answer = object.Call(method, std::move(args));
        for (const std::string& breach : host.TakeViolations()) {
            report.Expect("method " + std::to_string(method) + " breached " + breach, false);
        }
        return answer;
    }
};

// ---------------------------------------------------------------- deleting

// When the descriptors run out, whether an object holds the file cannot be
// told: the delete answers an error and the file stays, still the object's.
TEST_F(OsConditionsTest, DeleteWithDescriptorsExhaustedDeletesNothing) {
    for (const std::int32_t permissions : {kReadOnly, kReadWrite}) {
        SCOPED_TRACE(permissions);
        const std::string path = dir.WriteFile("held.bin", "held");
        EXPECT_EQ(InChild([&](ChildReport& report) {
                      auto holder = NewObject();
                      auto other = NewObject();
                      report.Expect(
                          "open", ChildCall(report, *holder, kMethodOpenFile, {permissions, path}),
                          Value{std::string("OK")});
                      // No descriptor is left to open.
                      const int next = ::dup(0);
                      ::close(next);
                      const rlimit low{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
                      report.Expect("lower the limit", ::setrlimit(RLIMIT_NOFILE, &low) == 0);
                      report.Expect("delete", ChildCall(report, *other, kMethodDeleteFile, {path}),
                                    Value{std::string(kDeleteTrouble)});
                      report.Expect("the file stays", SizeOnDisk(path) == 4);
                      report.Expect("still reads",
                                    ChildCall(report, *holder, kMethodReadBytes, {4}),
                                    Value{std::string("held")});
                  }),
                  "");
        EXPECT_EQ(dir.ReadFile("held.bin"), "held");
    }
}

// A file the caller may not read cannot be checked for a holder either:
// nothing is deleted. Run as an ordinary user, which needs the superuser to
// become one.
TEST_F(OsConditionsTest, DeleteOfAFileTheCallerMayNotReadDeletesNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to switch to another user";
    }
    ASSERT_EQ(::chmod(dir.Path("").c_str(), 0777), 0);
    const std::string path = dir.WriteFile("unreadable.bin", "kept");
    ASSERT_EQ(::chmod(path.c_str(), 0222), 0);
    EXPECT_EQ(InChild([&](ChildReport& report) {
                  constexpr uid_t kNobody = 65534;
                  report.Expect("become another user", ::setuid(kNobody) == 0);
                  auto object = NewObject();
                  report.Expect("delete", ChildCall(report, *object, kMethodDeleteFile, {path}),
                                Value{std::string(kCannotDelete)});
              }),
              "");
    EXPECT_EQ(SizeOnDisk(path), 4);
}

// ---------------------------------------------------------------- opening

// Only regular files open, and the open never waits: a FIFO without a
// writer is refused at once. The watchdog turns a hang into a failure.
TEST_F(OsConditionsTest, OpenRefusesWhatIsNotARegularFileWithoutWaiting) {
    const std::string fifo = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string names[] = {fifo, dir.Path(""), "/dev/null"};
    for (const std::string& name : names) {
        for (const std::int32_t permissions : {kReadOnly, kReadWrite}) {
            SCOPED_TRACE(name + " " + std::to_string(permissions));
            EXPECT_EQ(InChild(
                          [&](ChildReport& report) {
                              auto object = NewObject();
                              const int before = OpenDescriptorCount();
                              report.Expect(
                                  "open",
                                  ChildCall(report, *object, kMethodOpenFile, {permissions, name}),
                                  Value{std::string(kOpenError)});
                              report.Expect("no descriptor kept", OpenDescriptorCount() == before);
                          },
                          10),
                      "");
        }
    }
}

// A refused open gives back every descriptor it took: on a lock conflict and
// on a folder.
TEST_F(OsConditionsTest, ARefusedOpenKeepsNoDescriptor) {
    auto holder = OpenWith("held", kReadWrite);
    auto object = NewObject();
    const std::string names[] = {dir.Path("data.bin"), dir.Path("")};
    for (const std::string& name : names) {
        for (const std::int32_t permissions : {kReadOnly, kReadWrite}) {
            SCOPED_TRACE(name + " " + std::to_string(permissions));
            const int before = OpenDescriptorCount();
            EXPECT_THAT(CallOn(*object, kMethodOpenFile, {permissions, name}),
                        IsString(kOpenError));
            EXPECT_EQ(OpenDescriptorCount(), before);
        }
    }
}

// ---------------------------------------------------------------- the largest position

// Positions are 32-bit: on a file larger than that (3 GiB, sparse) a read
// ends at 2147483647 however much lies beyond, and one that would cross it
// is a failed read, not a short one at the file's end. (The object moves
// near the end while the file still fits, then another program grows it.)
TEST_F(OsConditionsTest, ReadsOfALargeFileStopAtTheLargestPosition) {
    constexpr std::int32_t kLargest = 2147483647;
    const std::string path = dir.WriteFile("large.bin", "");
    TruncateRaw(path, kLargest);
    auto object = NewObject();
    ASSERT_THAT(CallOn(*object, kMethodOpenFile, {kReadOnly, path}), IsString("OK"));
    SetPosition(*object, kLargest - 1000);
    TruncateRaw(path, off_t{3} << 30);
    const Value upToTheEnd = CallOn(*object, kMethodReadBytes, {1000});
    EXPECT_TRUE(upToTheEnd == Value(std::string(1000, '\0'))) << "1000 zero bytes";
    EXPECT_THAT(CallOn(*object, kMethodGetFilePosition), IsInteger(kLargest));
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {1}), IsSymbol("readError"));
    TruncateRaw(path, kLargest);
    SetPosition(*object, kLargest - 1000);
    TruncateRaw(path, off_t{3} << 30);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {64000}), IsSymbol("readError"));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
}

// ---------------------------------------------------------------- the file-size limit

// Under a file-size limit (SIGXFSZ ignored, as the command does) a grow that
// fails changes neither the size nor the position, a write that wrote
// nothing changes nothing, and the size answered is always what the file
// holds.
TEST_F(OsConditionsTest, FailedGrowthUnderAFileSizeLimitLeavesTheTrueSize) {
    const std::string path = dir.WriteFile("limited.bin", "abc");
    constexpr rlim_t kLimit = 4096;
    EXPECT_EQ(InChild([&](ChildReport& report) {
                  std::signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit{kLimit, kLimit};
                  report.Expect("set the limit", ::setrlimit(RLIMIT_FSIZE, &limit) == 0);
                  auto object = NewObject();
                  auto call = [&](int method, std::vector<Value> args = {}) {
                      return ChildCall(report, *object, method, std::move(args));
                  };
                  const Value ok{std::string("OK")};
                  report.Expect("open", call(kMethodOpenFile, {kReadWrite, path}), ok);
                  report.Expect("grow", call(kMethodSetFileSize, {5000}),
                                Value{std::string(kFlushError)});
                  report.Expect("size after the grow", call(kMethodGetFileSize), Value{3});
                  report.Expect("position after the grow", call(kMethodGetFilePosition), Value{0});
                  report.Expect("empty write", call(kMethodWriteBytes, {std::string()}), ok);
                  report.Expect("size after the empty write", call(kMethodGetFileSize), Value{3});
                  // Past the limit nothing is written; across it, part.
                  report.Expect("move to the end", call(kMethodSetFilePosition, {3}), ok);
                  report.Expect("write across the limit",
                                call(kMethodWriteBytes, {std::string(5000, 'x')}),
                                Value{std::string(kWriteError)});
                  report.Expect("size after the write", call(kMethodGetFileSize),
                                Value{static_cast<std::int32_t>(SizeOnDisk(path))});
                  report.Expect("set the position", call(kMethodSetFilePosition, {4096}), ok);
                  report.Expect("write past the limit", call(kMethodWriteShort, {7}),
                                Value{std::string(kWriteError)});
                  report.Expect("position after the failed write", call(kMethodGetFilePosition),
                                Value{4096});
                  report.Expect("size on disk", SizeOnDisk(path) <= 4096);
                  report.Expect("size after the failed write", call(kMethodGetFileSize),
                                Value{static_cast<std::int32_t>(SizeOnDisk(path))});
                  report.Expect("close", call(kMethodCloseFile), ok);
                  // The module left the signal's handling as the process set it.
                  struct sigaction now {};
                  report.Expect("SIGXFSZ still ignored", ::sigaction(SIGXFSZ, nullptr, &now) == 0 &&
                                                             now.sa_handler == SIG_IGN);
              }),
              "");
    const std::string content = dir.ReadFile("limited.bin");
    EXPECT_EQ(content.substr(0, 3), "abc");
    EXPECT_EQ(content.find_first_not_of('x', 3), std::string::npos);
}

// ---------------------------------------------------------------- other programs

// Another program that takes no lock appends to or truncates the file an
// object holds: the object's answers follow the file.
struct ForeignChange {
    friend void PrintTo(const ForeignChange& c, std::ostream* out) { *out << c.name; }
    const char* name;
    std::int32_t position;  // the object's position before the change
    std::int32_t cutTo;     // -1: no cut
    const char* appended;
    std::int32_t wanted;  // bytes readBytes asks for
    Value read;           // its answer
    std::int32_t size;    // getFileSize's answer afterwards
};

class ForeignChangeTest : public OsConditionsTest,
                          public ::testing::WithParamInterface<ForeignChange> {};

TEST_P(ForeignChangeTest, AnswersFollowTheFile) {
    const ForeignChange& c = GetParam();
    auto object = OpenWith("0123456789", kReadWrite);
    const std::string path = dir.Path("data.bin");
    SetPosition(*object, c.position);
    if (c.cutTo >= 0) {
        TruncateRaw(path, c.cutTo);
    }
    AppendRaw(path, c.appended);
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {c.wanted}), ::testing::Eq(c.read));
    EXPECT_THAT(CallOn(*object, kMethodGetFileSize), IsInteger(c.size));
    // The bound check sees the real size as well.
    EXPECT_THAT(CallOn(*object, kMethodSetFilePosition, {c.size}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodSetFilePosition, {c.size + 1}),
                IsString("Error: position larger than file size"));
}

const ForeignChange kForeignChanges[] = {
    {"AppendedBytesAreRead", 8, -1, "ABC", 5, Value{std::string("89ABC")}, 13},
    {"AppendedBytesAtTheOldEnd", 10, -1, "ABC", 3, Value{std::string("ABC")}, 13},
    {"CutBeforeTheRead", 2, 5, "", 10, Value{Symbol{"readSizeMismatch"}}, 5},
    {"CutBelowThePosition", 8, 4, "", 2, Value{Symbol{"readSizeMismatch"}}, 4},
    {"CutToNothing", 0, 0, "", 1, Value{Symbol{"readSizeMismatch"}}, 0},
    {"CutAndRegrown", 6, 2, "xyzwvu", 2, Value{std::string("vu")}, 8},
};

INSTANTIATE_TEST_SUITE_P(Changes, ForeignChangeTest, ::testing::ValuesIn(kForeignChanges),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A numeric read past a cut is a mismatch, not a failure of the read, and a
// write at the end the object learns of keeps the other program's bytes.
TEST_F(OsConditionsTest, NumbersAndWritesFollowTheFile) {
    auto object = OpenWith("0123456789", kReadWrite);
    const std::string path = dir.Path("data.bin");
    SetPosition(*object, 8);
    TruncateRaw(path, 9);
    EXPECT_THAT(CallOn(*object, kMethodReadUnsignedShort), IsString("Error: read size mismatch"));
    AppendRaw(path, "ABC");
    const Value size = CallOn(*object, kMethodGetFileSize);
    ASSERT_THAT(size, IsInteger(12));
    SetPosition(*object, std::get<std::int32_t>(size));
    EXPECT_THAT(CallOn(*object, kMethodWriteBytes, {std::string("end")}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    EXPECT_EQ(dir.ReadFile("data.bin"), "012345678ABCend");
}

// ---------------------------------------------------------------- time stamps of a held file

// The handlers' own open shares as the old compatibility-mode open does: a
// set is refused while any object holds the file, a get while one holds it
// read/write.
struct HeldStamp {
    friend void PrintTo(const HeldStamp& c, std::ostream* out) { *out << c.name; }
    const char* name;
    std::int32_t holder;  // 0: no object holds the file
    const char* get;
    const char* set;
};

class HeldStampTest : public OsConditionsTest, public ::testing::WithParamInterface<HeldStamp> {};

TEST_P(HeldStampTest, HandlersShareAsTheOldOpenDid) {
    const HeldStamp& c = GetParam();
    const std::string path = dir.WriteFile("stamped.bin", "stamped");
    auto handlers = NewObject();
    std::unique_ptr<LingoObject> holder;
    if (c.holder != 0) {
        holder = NewObject();
        ASSERT_THAT(CallOn(*holder, kMethodOpenFile, {c.holder, path}), IsString("OK"));
    }
    const Value got = CallOn(*handlers, kMethodGetFileModificationTime, {path});
    if (c.get != nullptr) {
        EXPECT_THAT(got, IsString(c.get));
    } else {
        EXPECT_THAT(got, ::testing::VariantWith<std::string>(::testing::SizeIs(19)));
    }
    EXPECT_THAT(CallOn(*handlers, kMethodSetFileModificationTime, {path, kSomeStamp}),
                IsString(c.set));
    EXPECT_THAT(CallOn(*handlers, kMethodSetFileCreationTime, {path, kSomeStamp}), IsString(c.set));
    if (holder) {
        // The holder's file is as it was.
        EXPECT_THAT(CallOn(*holder, kMethodReadBytes, {7}), IsString("stamped"));
        EXPECT_THAT(CallOn(*holder, kMethodCloseFile), IsString("OK"));
        EXPECT_THAT(CallOn(*handlers, kMethodSetFileModificationTime, {path, kSomeStamp}),
                    IsString("OK"));
    }
}

const HeldStamp kHeldStamps[] = {
    {"NotHeld", 0, nullptr, "OK"},
    {"HeldReadOnly", kReadOnly, nullptr, kStampOpenReadWriteError},
    {"HeldReadWrite", kReadWrite, kStampOpenReadError, kStampOpenReadWriteError},
};

INSTANTIATE_TEST_SUITE_P(Holders, HeldStampTest, ::testing::ValuesIn(kHeldStamps),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The same across processes: another process's object holds the file.
TEST_F(OsConditionsTest, AnotherProcessHoldingTheFileKeepsTheStamp) {
    const std::string path = dir.WriteFile("shared.bin", "shared");
    for (const std::int32_t permissions : {kReadOnly, kReadWrite}) {
        SCOPED_TRACE(permissions);
        Partner partner(
            [&](int step, ChildReport& report) {
                static std::unique_ptr<LingoObject> held;
                if (step == 0) {
                    held = NewObject();
                    report.Expect("open",
                                  ChildCall(report, *held, kMethodOpenFile, {permissions, path}),
                                  Value{std::string("OK")});
                } else {
                    report.Expect("close", ChildCall(report, *held, kMethodCloseFile),
                                  Value{std::string("OK")});
                }
            },
            2);
        auto handlers = NewObject();
        partner.Step();
        EXPECT_THAT(CallOn(*handlers, kMethodSetFileModificationTime, {path, kSomeStamp}),
                    IsString(kStampOpenReadWriteError));
        const Value got = CallOn(*handlers, kMethodGetFileModificationTime, {path});
        if (permissions == kReadWrite) {
            EXPECT_THAT(got, IsString(kStampOpenReadError));
        } else {
            EXPECT_THAT(got, ::testing::VariantWith<std::string>(::testing::SizeIs(19)));
        }
        EXPECT_THAT(CallOn(*handlers, kMethodDeleteFile, {path}), IsString(kCannotDelete));
        partner.Step();
        EXPECT_EQ(partner.Finish(), "");
        EXPECT_THAT(CallOn(*handlers, kMethodSetFileModificationTime, {path, kSomeStamp}),
                    IsString("OK"));
        EXPECT_THAT(CallOn(*handlers, kMethodGetFileModificationTime, {path}),
                    IsString("2001/02/03 04:05:06"));
    }
}

// ---------------------------------------------------------------- the read-only attribute

// A file with no write permission bits is read-only for every user, the
// superuser included; any write bit makes it writable to its owner.
struct ModeCase {
    // Named in failures, not dumped as bytes (its padding is never set).
    friend void PrintTo(const ModeCase& c, std::ostream* out) {
        *out << std::oct << c.mode << std::dec << (c.writable ? " writable" : "");
    }
    mode_t mode;
    bool writable;
};

class ReadOnlyAttributeTest : public OsConditionsTest,
                              public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReadOnlyAttributeTest, HoldsForEveryUser) {
    const ModeCase& c = GetParam();
    const std::string path = dir.WriteFile("marked.bin", "marked");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    auto object = NewObject();
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {kReadWrite, path}),
                IsString(c.writable ? "OK" : kOpenError));
    if (c.writable) {
        EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));
    }
    EXPECT_THAT(CallOn(*object, kMethodOpenFile, {kReadOnly, path}), IsString("OK"));
    EXPECT_THAT(CallOn(*object, kMethodReadBytes, {6}), IsString("marked"));
    EXPECT_THAT(CallOn(*object, kMethodCloseFile), IsString("OK"));

    EXPECT_THAT(CallOn(*object, kMethodGetFileCreationTime, {path}),
                ::testing::VariantWith<std::string>(::testing::SizeIs(19)));
    for (const int set : {kMethodSetFileCreationTime, kMethodSetFileModificationTime}) {
        EXPECT_THAT(CallOn(*object, set, {path, kSomeStamp}),
                    IsString(c.writable ? "OK" : kStampOpenReadWriteError));
    }
    EXPECT_THAT(CallOn(*object, kMethodDeleteFile, {path}),
                IsString(c.writable ? "OK" : kCannotDelete));
    EXPECT_EQ(dir.Exists("marked.bin"), !c.writable);
    EXPECT_EQ(SizeOnDisk(path), c.writable ? -1 : 6);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyAttributeTest,
                         ::testing::Values(ModeCase{0444, false}, ModeCase{0400, false},
                                           ModeCase{0555, false}, ModeCase{0644, true},
                                           ModeCase{0600, true}),
                         [](const auto& testInfo) {
                             std::ostringstream name;
                             name << "Mode" << std::oct << testInfo.param.mode;
                             return name.str();
                         });

}  // namespace
}  // namespace ferrodex::lingo
