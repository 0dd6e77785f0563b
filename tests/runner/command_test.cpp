// The command's own parts on their own: its command line, the bounded read
// of a script, the line-flushing output, and where the history lives.
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "runner/command/history.h"
#include "runner/command/options.h"
#include "runner/command/output.h"
#include "runner/command/script_input.h"

namespace ferrodex::runner {
namespace {

// ---- the command line

struct ParseCase {
    // Shown through SCOPED_TRACE when a check fails, so it may be a free phrase.
    const char* name;
    std::vector<const char*> words;  // after the command's name
    // A negative status means that parsing is done and the command should go on; zero or more is
    // the status to exit with, as 0 after --help and 64 after a wrong command line.
    int status;
    // This field and the two after it are compared only when the status is negative, so entries
    // that end the command leave them empty.
    std::string script;
    std::vector<std::string> scriptArguments;
    // The statements given with -e, in order; an -e after the script's name belongs to the
    // script's arguments instead.
    std::vector<std::string> statements;
};

// The first word that is not an option names the script and ends the options. In the third entry
// the first -e yields the statement "put 1", while the second -e and --trace, coming after
// s.lingo, are handed to the script untouched.
TEST(CommandLineTest, ScriptAndItsArgumentsAfterTheOptions) {
    const ParseCase cases[] = {
        {"nothing", {}, -1, "", {}, {}},
        {"script alone", {"s.lingo"}, -1, "s.lingo", {}, {}},
        {"words after the script are its own, options included",
         {"-e", "put 1", "s.lingo", "a", "-e", "--trace"},
         -1,
         "s.lingo",
         {"a", "-e", "--trace"},
         {"put 1"}},
        {"standard input as the script", {"-", "x"}, -1, "-", {"x"}, {}},
        {"-- before a name that starts with -",
         {"--", "-odd.lingo", "y"},
         -1,
         "-odd.lingo",
         {"y"},
         {}},
        {"an unknown option", {"--no-such-option", "s.lingo"}, 64, "", {}, {}},
        {"an unknown short option", {"-z"}, 64, "", {}, {}},
        {"-e without its statement", {"-e"}, 64, "", {}, {}},
        {"an empty module path", {"--xtra", "", "s.lingo"}, 64, "", {}, {}},
        {"help", {"--help"}, 0, "", {}, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing expects the command's own name in the first place, as main() receives it, so the
        // entry's words follow it.
        std::vector<const char*> argv{"ferrodex"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        CommandLine line;
        // Both streams are captured so that the help text stays out of the test log and the
        // message for a wrong command line can be examined.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line);
        // The text is dropped, but the call is needed: it ends the capture and gives standard
        // output back before the next round.
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << err;
        if (status < 0) {
            EXPECT_EQ(line.script, c.script);
            EXPECT_EQ(line.scriptArguments, c.scriptArguments);
            EXPECT_EQ(line.statements, c.statements);
        } else if (status != 0) {
            // A refused command line must say something; the wording is left open.
            EXPECT_NE(err, "");
        }
    }
}

// The dynamic loader searches its library folders for a name without a slash, so "Ferrodex.x16"
// has to become "./Ferrodex.x16" to mean the file in the current folder. Paths that already hold a
// slash stay as given.
TEST(CommandLineTest, ModulePathIsNeverABareName) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ferrodex.x16", "./Ferrodex.x16"},
        {"lib/Ferrodex.x16", "lib/Ferrodex.x16"},
        {"/opt/x/Ferrodex.x16", "/opt/x/Ferrodex.x16"},
        {"./Ferrodex.x16", "./Ferrodex.x16"},
    };
    for (const auto& [given, explicitPath] : cases) {
        EXPECT_EQ(ExplicitPath(given), explicitPath);
        const char* argv[] = {"ferrodex", "--xtra", given};
        CommandLine line;
        // The option alone, with no script after it, is a complete command line and also answers
        // -1.
        ASSERT_EQ(ParseCommandLine(3, argv, line), -1);
        EXPECT_EQ(line.modulePath, explicitPath);
    }
}

// ---- reading a script

int MakePipe(int ends[2]) {
#ifdef _WIN32
    // Binary mode keeps Windows from translating line ends, which the tests compare byte for byte.
    // The second argument is the size of the pipe's buffer.
    return _pipe(ends, 1 << 16, _O_BINARY);
#else
    return pipe(ends);
#endif
}

// A pipe holding `text` with its writing end closed.
int PipeHolding(const std::string& text) {
    int ends[2];
    if (MakePipe(ends) != 0) {
        // A helper that returns a value cannot use ASSERT, so the failure is recorded and -1
        // handed back as an unusable descriptor.
        ADD_FAILURE() << "pipe: " << errno;
        return -1;
    }
    // Nobody reads yet, so the whole text must fit in the pipe's buffer or this write would block.
    // The largest text used here is 5000 bytes.
    EXPECT_EQ(write(ends[1], text.data(), static_cast<unsigned>(text.size())),
              static_cast<ssize_t>(text.size()));
    // With the only writer closed, the reader sees the end of input after the last byte instead of
    // waiting.
    close(ends[1]);
    // The reading end passes to the caller, who must close it.
    return ends[0];
}

// The limit itself is still allowed: 1000 bytes are read, 1001 are refused. The sizes on both
// sides of it catch a comparison that is off by one, and 0 shows that an empty script is no
// failure.
TEST(ScriptInputTest, ReadsUpToTheLimitAndRefusesOneByteMore) {
    const std::size_t limit = 1000;
    const struct {
        std::size_t size;
        ScriptText::Outcome outcome;
    } cases[] = {
        {0, ScriptText::Outcome::kRead},
        {limit - 1, ScriptText::Outcome::kRead},
        {limit, ScriptText::Outcome::kRead},
        {limit + 1, ScriptText::Outcome::kTooLarge},
        {3 * limit, ScriptText::Outcome::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string text;
        for (std::size_t i = 0; i < c.size; ++i) {
            // The letters run through the alphabet, so a piece lost, doubled or out of order
            // between reads changes the text and not only its length.
            text += static_cast<char>('a' + i % 26);
        }
        const int fd = PipeHolding(text);
        const ScriptText script = ReadScriptDescriptor(fd, nullptr, limit);
        close(fd);
        EXPECT_EQ(script.outcome, c.outcome);
        if (c.outcome == ScriptText::Outcome::kRead) {
            EXPECT_EQ(script.text, text);
        } else {
            // A script past the limit is refused whole; no cut-off beginning is handed on that
            // could be run by mistake.
            EXPECT_EQ(script.text, "");
            EXPECT_NE(script.reason.find("larger than 1000 bytes"), std::string::npos)
                << script.reason;
        }
    }
}

// The reason is compared in full, so it must be the system's own wording with nothing added, the
// path included. The second case is a folder that exists, so its failure differs from a missing
// file.
TEST(ScriptInputTest, FailuresKeepTheSystemsReason) {
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/nonexistent-folder/s.lingo", "No such file or directory"},
        {"/", "Is a directory"},
    };
    for (const auto& c : cases) {
        const ScriptText script = ReadScriptFile(c.path, nullptr);
        EXPECT_EQ(script.outcome, ScriptText::Outcome::kFailed) << c.path;
        EXPECT_EQ(script.reason, c.reason) << c.path;
    }
}

TEST(ScriptInputTest, ASignalThatCameFirstStopsTheReadBeforeItWaits) {
    // A pipe whose writer stays open would block a read for ever.
    int ends[2];
    ASSERT_EQ(MakePipe(ends), 0);
    // The flag has the type that a signal handler may write; setting it beforehand stands for a
    // signal that came before the read began.
    volatile std::sig_atomic_t interrupted = 1;
    const ScriptText script = ReadScriptDescriptor(ends[0], &interrupted);
    EXPECT_EQ(script.outcome, ScriptText::Outcome::kInterrupted);
    close(ends[0]);
    close(ends[1]);
}

// ---- typed lines from a pipe

TEST(LineReaderTest, HandsOnEachLineBeforeTheInputEnds) {
    // The writer stays open: a reader that waits for the end would block.
    int ends[2];
    ASSERT_EQ(MakePipe(ends), 0);
    // No limit is passed, so the reader's default bound applies.
    LineReader reader(ends[0], nullptr);
    std::string line;
    for (const char* typed : {"put 1\n", "put 2\r\n", "\n"}) {
        SCOPED_TRACE(typed);
        const std::string text = typed;
        // Each line is written only after the one before it was read, so the reader has a single
        // line to work with and must return it at once.
        ASSERT_EQ(write(ends[1], text.data(), static_cast<unsigned>(text.size())),
                  static_cast<ssize_t>(text.size()));
        ASSERT_EQ(reader.Next(line), LineReader::Got::kLine);
        // Only the line feed is taken off: "put 2\r\n" comes back as "put 2\r". A lone line feed
        // gives an empty line, which still counts as kLine and not as the end.
        EXPECT_EQ(line + "\n", text);
    }
    // Two lines in one read, and a last one without its line end.
    const std::string rest = "a\nb\nc";
    ASSERT_EQ(write(ends[1], rest.data(), static_cast<unsigned>(rest.size())),
              static_cast<ssize_t>(rest.size()));
    // Closing the writer ends the input, and that is what releases the "c" that has no line end.
    close(ends[1]);
    std::vector<std::string> lines;
    while (reader.Next(line) == LineReader::Got::kLine) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
    // Asking again after the end gives the same answer and does not block.
    EXPECT_EQ(reader.Next(line), LineReader::Got::kEnd);
    close(ends[0]);
}

TEST(LineReaderTest, BoundsALineNotTheInput) {
    const std::size_t limit = 100;
    // One byte short of the limit, so that the line together with its line feed is exactly 100
    // bytes.
    const std::string shortLine(limit - 1, 'x');
    const struct {
        const char* name;
        std::string text;
        // The number of good lines comes first because a line that is too long must not swallow
        // those before it.
        std::size_t lines;  // handed on before the outcome
        LineReader::Got outcome;
    } cases[] = {
        {"many lines, each within the bound",
         [&] {
             std::string text;
             // Fifty lines of 100 bytes make 5000 in all, fifty times the bound, so a reader that
             // counted the whole input would fail here.
             for (int i = 0; i < 50; ++i) {
                 text += shortLine + "\n";
             }
             return text;
         }(),
         50, LineReader::Got::kEnd},
        {"a line past the bound after one within it",
         shortLine + "\n" + std::string(3 * limit, 'y') + "\n", 1, LineReader::Got::kTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = PipeHolding(c.text);
        LineReader reader(fd, nullptr, limit);
        std::string line;
        std::size_t lines = 0;
        LineReader::Got got;
        // The outcome is kept outside the loop because the answer that ends it, kEnd or kTooLong,
        // is what the case checks.
        while ((got = reader.Next(line)) == LineReader::Got::kLine) {
            EXPECT_EQ(line, shortLine);
            ++lines;
        }
        close(fd);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(got, c.outcome);
        if (got == LineReader::Got::kTooLong) {
            EXPECT_NE(reader.Reason().find("longer than 100 bytes"), std::string::npos)
                << reader.Reason();
        }
    }
}

TEST(LineReaderTest, ASignalThatCameFirstStopsTheWait) {
    int ends[2];
    ASSERT_EQ(MakePipe(ends), 0);
    // The flag is already set and the pipe stays empty with its writer open, so a reader that
    // waited before looking at the flag would hang.
    volatile std::sig_atomic_t interrupted = 1;
    LineReader reader(ends[0], &interrupted);
    std::string line;
    EXPECT_EQ(reader.Next(line), LineReader::Got::kInterrupted);
    close(ends[0]);
    close(ends[1]);
}

// ---- standard output

// Records each write; fails with `failWith` from the `failAt`th call on,
// and writes at most `most` bytes per call.
struct Recorder {
    // One entry for each call that gets past the interrupts, a failed one included as an empty
    // text, so the size counts the attempts.
    std::vector<std::string> writes;
    std::vector<int> failures;
    // Counted from 0 against the entries in writes; the largest value means that no call fails.
    std::size_t failAt = SIZE_MAX;
    int failWith = 0;
    std::size_t most = SIZE_MAX;
    std::size_t interrupts = 0;  // calls broken off by a signal first

    // The function holds a pointer to this recorder, so the recorder must outlive the LineOutput
    // that uses it. The tests declare it first, and it is therefore destroyed last.
    LineOutput::WriteFn Write() {
        return [this](const char* data, std::size_t size) -> ssize_t {
            if (interrupts > 0) {
                // An interrupted call leaves no entry in writes, so it does not move the count on
                // towards failAt.
                --interrupts;
                errno = EINTR;
                return -1;
            }
            if (writes.size() >= failAt) {
                // The empty entry is what lets a test see that a write was tried and refused.
                writes.emplace_back();
                errno = failWith;
                return -1;
            }
            // With most at 0 the call returns 0 without an error, which stands for a device that
            // takes nothing.
            const std::size_t n = std::min(size, most);
            writes.emplace_back(data, n);
            return static_cast<ssize_t>(n);
        };
    }
    LineOutput::FailureFn Failure() {
        return [this](int error) { failures.push_back(error); };
    }
};

// The held text goes out when a piece printed to the stream ends with a line feed. Line feeds
// inside a piece do not split it: the string "x\ny\r\nz" and the final '\n' leave as one write,
// while two puts make two.
TEST(LineOutputTest, WritesOncePerLineEnd) {
    const struct {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*print)(std::ostream&);
        std::vector<std::string> writes;  // before the stream is flushed
    } cases[] = {
        {"a put", [](std::ostream& out) { out << "-- " << 42 << '\n'; }, {"-- 42\n"}},
        {"two puts",
         [](std::ostream& out) {
             out << "-- "
                 << "\"a\"" << '\n'
                 << "-- "
                 << "\"b\"" << '\n';
         },
         {"-- \"a\"\n", "-- \"b\"\n"}},
        {"line ends inside a byte string",
         [](std::ostream& out) { out << "-- " << std::string("x\ny\r\nz") << '\n'; },
         {"-- x\ny\r\nz\n"}},
        {"a run that ends its line", [](std::ostream& out) { out << "-- 1\n"; }, {"-- 1\n"}},
        {"no line end yet",
         [](std::ostream& out) {
             out << "-- "
                 << "partial";
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        LineOutput buffer(recorder.Write(), recorder.Failure());
        std::ostream out(&buffer);
        c.print(out);
        // Compared while the buffer is alive and before any flush, so text still held, such as "--
        // partial", must not show up yet.
        EXPECT_EQ(recorder.writes, c.writes);
        EXPECT_TRUE(recorder.failures.empty());
    }
}

TEST(LineOutputTest, FlushWritesWhatIsHeld) {
    Recorder recorder;
    LineOutput buffer(recorder.Write(), recorder.Failure());
    std::ostream out(&buffer);
    out << "-- "
        << "partial";
    // No line end was printed, so this flush is what sends the text out, and in one piece although
    // it was printed in two.
    out.flush();
    EXPECT_EQ(recorder.writes, std::vector<std::string>{"-- partial"});
}

TEST(LineOutputTest, ShortAndInterruptedWritesAreCompleted) {
    Recorder recorder;
    // The line has 12 bytes, so at 3 bytes a call it needs at least four writes, each going on
    // where the last one stopped.
    recorder.most = 3;
    // The first two calls return -1 with EINTR; the output must try again, and the empty failures
    // list at the end shows that this is not reported as an error.
    recorder.interrupts = 2;
    LineOutput buffer(recorder.Write(), recorder.Failure());
    std::ostream out(&buffer);
    out << "-- 12345678\n";
    std::string joined;
    for (const std::string& piece : recorder.writes) {
        EXPECT_LE(piece.size(), 3u);
        joined += piece;
    }
    EXPECT_EQ(joined, "-- 12345678\n");
    EXPECT_TRUE(recorder.failures.empty());
}

// With failAt 1 the first line goes out, the second fails and the third is not tried, which makes
// 2 calls. With failAt 0 the first call is also the last. A write that returns 0 carries no errno,
// so it is reported as EIO rather than repeated for ever.
TEST(LineOutputTest, TheFirstFailureIsToldOnceAndLaterOutputIsDropped) {
    const struct {
        const char* name;
        std::size_t failAt;
        int failWith;
        std::size_t most;
        std::size_t calls;  // the writes tried, the failed one included
        int failure;
    } cases[] = {
        {"a full disk after one line", 1, ENOSPC, SIZE_MAX, 2, ENOSPC},
        {"a closed pipe from the start", 0, EPIPE, SIZE_MAX, 1, EPIPE},
        {"a write that writes nothing", SIZE_MAX, 0, 0, 1, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.failAt = c.failAt;
        recorder.failWith = c.failWith;
        recorder.most = c.most;
        LineOutput buffer(recorder.Write(), recorder.Failure());
        std::ostream out(&buffer);
        out << "-- 1\n"
            << "-- 2\n"
            << "-- 3\n";
        // The flush must not try the dropped text again or report the failure a second time; both
        // would change the counts below.
        out.flush();
        EXPECT_EQ(recorder.writes.size(), c.calls);
        EXPECT_EQ(recorder.failures, std::vector<int>{c.failure});
        EXPECT_EQ(buffer.Failure(), c.failure);
        // The stream stays good after the failure, so code that prints does not notice it; the
        // error is learned from the callback or from Failure().
        EXPECT_TRUE(out.good());
    }
}

// ---- the history file

// An absolute folder needs its drive on Windows.
#ifdef _WIN32
#define ROOT "C:"
#else
// ROOT joins with the literal after it, so ROOT "/s" is simply "/s" here.
#define ROOT ""
#endif

// The state folder wins if it is an absolute path; unset, empty or relative, it is passed over for
// .local/state under the home folder. If the home folder is no use either, the path is empty,
// meaning that there is no place for a history.
TEST(HistoryPathTest, StateFolderThenHome) {
    const struct {
        const char* stateHome;
        const char* home;
        const char* path;
    } cases[] = {
        {ROOT "/s", ROOT "/h", ROOT "/s/ferrodex/history"},
        {nullptr, ROOT "/h", ROOT "/h/.local/state/ferrodex/history"},
        {"", ROOT "/h", ROOT "/h/.local/state/ferrodex/history"},
        {"relative", ROOT "/h", ROOT "/h/.local/state/ferrodex/history"},
        {ROOT "/s", nullptr, ROOT "/s/ferrodex/history"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryPath(c.stateHome, c.home), c.path)
            << (c.stateHome ? c.stateHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// The file as two sessions leave it, one after the other: blank lines and
// repeats left out, the folders made, the lines kept to the bound.
std::string ReadWhole(const std::string& path) {
    // Binary mode shows the bytes as they are in the file, without line ends being translated.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HistoryTest, TwoSessionsLeaveTheirLinesInOrder) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "ferrodex-history-sessions";
    // A folder left by an earlier run would bring its old lines into the first session.
    std::filesystem::remove_all(folder);
    const std::string path = (folder / "state" / "history").string();
    std::string error;
    {
        // The file and its folders do not exist yet; that is a normal first start and must leave
        // the error empty.
        History first(path, error);
        EXPECT_EQ(error, "");
        for (const char* line : {"put 1", "put 1", "", "put 2"}) {
            // The second "put 1" repeats the line before it and the empty text is blank, so two of
            // the four lines remain.
            first.Add(line);
        }
        ASSERT_TRUE(first.Save(error)) << error;
    }
    EXPECT_EQ(ReadWhole(path), "put 1\nput 2\n");
    {
        History second(path, error);
        EXPECT_EQ(error, "");
        // Only one line is added, so the first two in the saved file must come from what the
        // constructor loaded.
        second.Add("put 3");
        ASSERT_TRUE(second.Save(error)) << error;
    }
    EXPECT_EQ(ReadWhole(path), "put 1\nput 2\nput 3\n");
    {
        History long_(path, error);
        // Three lines are already in the file, so these make the limit plus eight. Saving drops
        // the oldest: the three loaded ones and the first five added here, "put 100" to "put 104".
        for (std::size_t i = 0; i < kHistoryLimit + 5; ++i) {
            long_.Add(("put " + std::to_string(100 + i)).c_str());
        }
        ASSERT_TRUE(long_.Save(error)) << error;
    }
    std::string wanted;
    // Starting at 5 gives "put 105" as the first line kept and exactly kHistoryLimit lines in all.
    for (std::size_t i = 5; i < kHistoryLimit + 5; ++i) {
        wanted += "put " + std::to_string(100 + i) + "\n";
    }
    EXPECT_EQ(ReadWhole(path), wanted);
    std::filesystem::remove_all(folder);
}

#ifndef _WIN32
// A named pipe or a device in the history's place is neither read nor
// written: either would wait for another program, holding the window.
TEST(HistoryTest, OnlyARegularFileIsReadOrWritten) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "ferrodex-history-kinds";
    std::filesystem::remove_all(folder);
    // The inner folder is one of the cases: a directory standing where the history file should be.
    std::filesystem::create_directories(folder / "folder");
    const std::string fifo = (folder / "fifo").string();
    // Nothing opens the other end of this pipe, so a plain blocking open of it would hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << errno;
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {(folder / "folder").string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        History history(c.path, error);
        EXPECT_EQ(error, c.path + ": " + c.reason);
        // Lines are still accepted in memory, so a session without a usable history file can go on
        // recalling them.
        EXPECT_TRUE(history.Add("put 1"));
        EXPECT_FALSE(history.Save(error));
        // Save must set the same reason again for the same path, and it refuses without replacing
        // what stands there.
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
    std::filesystem::remove_all(folder);
}
#endif

}  // namespace
}  // namespace ferrodex::runner
