// The language against a module of its own: a binding that answers as the
// test says, to see what reaches the module, how often names are looked up,
// what a dropped failure does, and how much memory each call costs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "host/strict_host.h"
#include "runner/language/interpreter.h"
#include "runner/language/loaded_binding.h"
#include "runner/language/session.h"

namespace ferrodex::runner {
namespace {

// A module publishing four methods; each answers what the test set.
class FakeBinding : public XtraBinding {
public:
    FakeBinding() {
        methods_ = {{"new", 0, false, 0, false},           {"readBytes", 1, false, 1, false},
                    {"writeShort", 2, false, 1, false},    {"writeBytes", 3, false, 1, false},
                    {"frdxDeleteFile", 4, true, 1, false}, {"writeBoth", 5, false, 2, false}};
    }
    const std::string& LingoName() const override { return name_; }
    const MethodEntry* FindMethod(std::string_view name) const override {
        ++lookups;
        for (const MethodEntry& method : methods_) {
            if (EqualIgnoringCase(method.name, name)) {
                return &method;
            }
        }
        return nullptr;
    }
    std::span<const MethodEntry> Methods() const override { return methods_; }
    std::uint32_t NewObject(std::string&) override { return ++objects; }
    host::Value CallMethod(std::uint32_t, std::int32_t number,
                           std::span<host::Value> args) override {
        ++calls[static_cast<std::size_t>(number)];
        if (number == 3 && !args.empty()) {
            if (const auto* bytes = std::get_if<std::string>(&args[0])) {
                bytesWritten += bytes->size();
            }
        }
        if (number == 5) {
            for (const host::Value& arg : args) {
                received.push_back(std::get_if<std::string>(&arg) ? std::get<std::string>(arg)
                                                                  : host::Describe(arg));
            }
        }
        return answers[static_cast<std::size_t>(number)];
    }
    host::Value CallGlobal(std::int32_t number, std::span<host::Value>) override {
        ++calls[static_cast<std::size_t>(number)];
        return answers[static_cast<std::size_t>(number)];
    }
    void DropObject(std::uint32_t) override { ++drops; }
    std::vector<std::string> TakeViolations() override { return {}; }
    std::vector<std::string> Finish() override { return {}; }

    host::Value answers[6] = {host::Void{},    std::string("data"), std::int32_t{0},
                              std::int32_t{0}, std::string("OK"),   std::string("OK")};
    std::size_t calls[6] = {};
    std::vector<std::string> received;  // writeBoth's arguments, in order
    mutable std::size_t lookups = 0;
    std::uint32_t objects = 0;
    std::size_t drops = 0;
    std::size_t bytesWritten = 0;

private:
    std::string name_ = "Ferrodex";
    std::vector<MethodEntry> methods_;
};

class XtraCalls : public testing::Test {
protected:
    int Run(const std::string& script) { return session_.RunText("s.lingo", script); }

    FakeBinding binding_;
    std::ostringstream out_;
    std::ostringstream err_;
    Interpreter interpreter_{out_, &binding_};
    Session session_{interpreter_, &binding_, out_, err_};
};

TEST_F(XtraCalls, MethodsAreBoundOnceByTheirPlaceInTheTable) {
    ASSERT_EQ(Run("set f = new(xtra \"Ferrodex\")\n"
                  "repeat with i = 1 to 1000\n  writeShort f, i\n  set x = writeShort(f, i)\n"
                  "end repeat\nput frdxDeleteFile(\"x\")"),
              kStatusOk);
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(binding_.calls[2], 2000u);
    EXPECT_EQ(binding_.calls[4], 1u);
    // Each name of the script was looked up when the script was bound, not
    // on every call.
    EXPECT_LE(binding_.lookups, 10u);
}

struct DroppedCase {
    const char* name;
    const char* statement;  // run after f is made
    host::Value answer;     // what writeShort and readBytes answer
    const char* warning;    // on the error stream, empty for none
};

const DroppedCase kDropped[] = {
    {"ErrorStringDropped", "writeShort f, 70000",
     std::string("Error: value must be -32768 to 65535"),
     "s.lingo:2: warning: writeShort answered \"Error: value must be -32768 to 65535\" (the "
     "answer was not checked)\n"},
    {"ErrorStringDroppedFromACallInAHandler", "writeIt(f)", std::string("Error: x"),
     "s.lingo:4: warning: writeShort answered \"Error: x\" (the answer was not checked)\n"},
    {"SymbolDropped", "readBytes(f, 4)", host::Symbol{"fileNotOpened"},
     "s.lingo:2: warning: readBytes answered #fileNotOpened (the answer was not checked)\n"},
    {"ErrorStringChecked", "if writeShort(f, 1) <> \"OK\" then put 1", std::string("Error: x"), ""},
    {"ErrorStringKept", "set answer = writeShort(f, 1)", std::string("Error: x"), ""},
    {"SuccessDropped", "writeShort f, 1", std::string("OK"), ""},
    {"StringDropped", "readBytes f, 4", std::string("Errors are data here"), ""},
};

void PrintTo(const DroppedCase& c, std::ostream* os) {
    *os << c.name;
}

class Dropped : public XtraCalls, public testing::WithParamInterface<DroppedCase> {};

TEST_P(Dropped, AFailureAnswerDroppedIsWarnedAboutOrStopsTheScript) {
    const DroppedCase& c = GetParam();
    binding_.answers[1] = c.answer;
    binding_.answers[2] = c.answer;
    const std::string script = std::string("set f = new(xtra \"Ferrodex\")\n") + c.statement +
                               "\non writeIt g\n  writeShort g, 1\nend\nput 5";
    EXPECT_EQ(Run(script), kStatusOk);
    EXPECT_EQ(err_.str(), c.warning);
    EXPECT_EQ(out_.str().substr(out_.str().size() - 5), "-- 5\n");

    // Quiet: nothing is written; strict: the script stops at the call.
    for (const DroppedFailure mode : {DroppedFailure::kIgnore, DroppedFailure::kStop}) {
        std::ostringstream out;
        std::ostringstream err;
        Interpreter interpreter(out, &binding_);
        Session session(interpreter, &binding_, out, err);
        session.SetDroppedFailure(mode);
        const int status = session.RunText("s.lingo", script);
        const bool stops = mode == DroppedFailure::kStop && *c.warning != '\0';
        EXPECT_EQ(status, stops ? kStatusScriptError : kStatusOk);
        EXPECT_EQ(out.str().find("-- 5") == std::string::npos, stops);
        EXPECT_EQ(err.str().find("warning"), std::string::npos);
        EXPECT_EQ(err.str().find("the answer was not checked") != std::string::npos, stops)
            << err.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Language, Dropped, testing::ValuesIn(kDropped),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A method's answer reaches the variable assigned and `the result` as the
// same value written as a constant would, whatever they held before (the
// same short answer, another kind, a list or an object), traced or not.
TEST_F(XtraCalls, AnAnswerReachesItsVariableAndTheResultWhateverTheyHeldBefore) {
    const char* kBefore[] = {"7", "\"OK\"", "\"other\"", "#s", "[1, 2]", "2.5", "g"};
    const std::pair<host::Value, std::string> kAnswers[] = {
        {std::int32_t{3}, "3"},
        {std::string("OK"), "\"OK\""},
        {std::string("Error: x"), "\"Error: x\""},
        {host::Symbol{"s"}, "#s"},
        {1.5, "1.5"},
        {std::string(100, 'y'), "\"" + std::string(100, 'y') + "\""},
    };
    const auto run = [&](const std::string& script, bool traced) {
        std::ostringstream out;
        std::ostringstream err;
        std::ostringstream trace;
        Interpreter interpreter(out, &binding_, traced ? &trace : nullptr);
        Session session(interpreter, &binding_, out, err);
        session.SetDroppedFailure(DroppedFailure::kIgnore);
        EXPECT_EQ(session.RunText("s.lingo", script), kStatusOk) << err.str();
        return out.str();
    };
    for (const bool traced : {false, true}) {
        for (const auto& [answer, literal] : kAnswers) {
            binding_.answers[2] = answer;
            for (const char* before : kBefore) {
                SCOPED_TRACE(std::string(before) + " then " + literal + (traced ? ", traced" : ""));
                const std::string setUp = std::string("set f = new(xtra \"Ferrodex\")\n") +
                                          "set g = new(xtra \"Ferrodex\")\nwriteShort f, 1\n" +
                                          "set x = " + before + "\nset y = x\n";
                const std::string called =
                    "writeShort f, 1\nput the result\nset x = writeShort(f, 1)\nput x\n"
                    "set x = writeShort(f, 1)\nput x\nput y\n";
                const std::string written = "put " + literal + "\nset x = " + literal +
                                            "\nput x\nset x = " + literal + "\nput x\nput y\n";
                EXPECT_EQ(run(setUp + called, traced), run(setUp + written, traced));
            }
        }
    }
}

// What only a handler's frame holds (a local, an argument) is let go when
// the handler returns: the object is dropped, its file closed, then.
TEST_F(XtraCalls, AnObjectOnlyAFrameHoldsIsDroppedWhenTheHandlerReturns) {
    ASSERT_EQ(
        Run("on make\n  set g = new(xtra \"Ferrodex\")\n  set h = [g]\n  return 7\nend\n"
            "on keep o\n  return 8\nend\nset r = make()\nset s = keep(new(xtra \"Ferrodex\"))"),
        kStatusOk);
    EXPECT_EQ(binding_.drops, 2u);
}

// A numeric call, and a call of a handler, in a loop allocate nothing once
// the loop runs, whether the call answers a number or the same short string
// each time: the same script with ten times the turns makes exactly as many
// allocations.
TEST_F(XtraCalls, NumericAndHandlerCallsInALoopAllocateNothing) {
    const std::string script =
        "set f = new(xtra \"Ferrodex\")\nrepeat with i = 1 to turns\n"
        "  set x = writeShort(f, i)\n  set y = bump(x)\n  writeShort f, y\nend repeat\n"
        "on bump v\n  set w = v\n  return w\nend\n";
    const auto allocationsFor = [&](std::int32_t turns) {
        interpreter_.SetGlobal("turns", turns);
        const std::size_t before = AllocationCount();
        EXPECT_EQ(Run(script), kStatusOk);
        return AllocationCount() - before;
    };
    for (const host::Value& answer :
         {host::Value(std::int32_t{0}), host::Value(std::string("OK"))}) {
        SCOPED_TRACE(host::Describe(answer));
        binding_.answers[2] = answer;
        binding_.calls[2] = 0;
        allocationsFor(10);  // warms up what is made once
        const std::size_t few = allocationsFor(100);
        const std::size_t many = allocationsFor(1000);
        EXPECT_EQ(many, few);
        EXPECT_EQ(binding_.calls[2], 2220u);
    }
}

// A 64000-byte string reaches the module without a copy, however many
// variables and handler arguments it passed through.
TEST_F(XtraCalls, ABigStringReachesTheModuleWithoutACopy) {
    ASSERT_EQ(Run("set f = new(xtra \"Ferrodex\")\nset s = \"\"\n"
                  "repeat with i = 1 to 64000\n  put \"a\" after s\nend repeat\n"
                  "on send g, data\n  set copy = data\n  writeBytes g, copy\nend\n"),
              kStatusOk);
    const std::size_t before = AllocatedBytes();
    ASSERT_EQ(Run("repeat with i = 1 to 100\n  send f, s\n  writeBytes f, s\nend repeat"),
              kStatusOk);
    const std::size_t perCall = (AllocatedBytes() - before) / 200;
    EXPECT_EQ(binding_.bytesWritten, 12800000u);
    EXPECT_LT(perCall, 1000u);
}

// Equal short answers share their bytes, yet change apart: whichever is
// changed in place, the others and later answers keep theirs.
TEST_F(XtraCalls, RepeatedAnswersChangeApart) {
    binding_.answers[2] = std::string("OK");
    ASSERT_EQ(Run("set f = new(xtra \"Ferrodex\")\nset a = writeShort(f, 1)\n"
                  "set b = writeShort(f, 1)\nput \"x\" after a\nset c = a & \"y\"\n"
                  "put \"z\" before b\nput \"w\" into char 1 of c\n"
                  "put a && b && c && writeShort(f, 1)"),
              kStatusOk);
    EXPECT_EQ(out_.str(), "-- \"OKx zOK wKxy OK\"\n");
}

// The bytes a call borrows are the script's again after it, whichever way
// the same string reaches it twice and however the call ends.
TEST_F(XtraCalls, StringsLentToACallAreTheScriptsAfterIt) {
    const struct {
        const char* name;
        const char* call;     // after s, t = s and f are set
        const char* reached;  // writeBoth's arguments, joined by "|"
        int status;
    } cases[] = {
        {"TwoStrings", "writeBoth f, s, \"xy\"", "abc|xy", kStatusOk},
        {"OneStringTwice", "writeBoth f, s, s", "abc|abc", kStatusOk},
        {"SharedByTwoVariables", "writeBoth f, t, s", "abc|abc", kStatusOk},
        {"AConstantTwice", "writeBoth f, \"k\", \"k\"", "k|k", kStatusOk},
        {"ThroughAHandler", "pass(f, s, s)", "abc|abc", kStatusOk},
        {"EvaluatedArguments", "writeBoth f, s & \"\", s", "abc|abc", kStatusOk},
        {"AListAfterTheString", "writeBoth f, s, [1]", "", kStatusScriptError},
        {"TooManyArguments", "writeBoth f, s, s, s", "", kStatusScriptError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        binding_.received.clear();
        out_.str("");
        const std::string script =
            std::string("set f = new(xtra \"Ferrodex\")\nset s = \"abc\"\nset t = s\n") + c.call +
            "\nput s & t\n";
        std::ostringstream err;
        Session session(interpreter_, &binding_, out_, err);
        ASSERT_EQ(
            session.RunText("s.lingo", script + "on pass g, a, b\n  writeBoth g, a, b\nend\n"),
            c.status)
            << err.str();
        std::string reached;
        for (const std::string& arg : binding_.received) {
            reached += (reached.empty() ? "" : "|") + arg;
        }
        EXPECT_EQ(reached, c.reached);
        if (c.status == kStatusOk) {
            EXPECT_EQ(out_.str(), "-- \"abcabc\"\n");
        }
        // Whatever stopped the call, the strings hold their bytes.
        ASSERT_EQ(Run("put s & t & \"k\""), kStatusOk);
        EXPECT_NE(out_.str().find("-- \"abcabck\"\n"), std::string::npos) << out_.str();
    }
}

// The command's own path, the real module over the default host: numeric
// calls and writeBytes of a 64000-byte string allocate nothing per call, and
// the string lent to each writeBytes is the script's, whole, after it.
TEST(CommandPath, NumericCallsAndWriteBytesAllocateNothing) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("ferrodex-calls-" + std::to_string(getpid()) + ".bin");
    host::StrictHost host;
    std::string error;
    std::unique_ptr<LoadedBinding> binding = LoadedBinding::Load(FERRODEX_TEST_MODULE, host, error);
    ASSERT_NE(binding, nullptr) << error;
    std::ostringstream out;
    std::ostringstream err;
    {
        Interpreter interpreter(out, binding.get());
        Session session(interpreter, binding.get(), out, err);
        interpreter.SetGlobal("path", MakeText(file.string()));
        ASSERT_EQ(session.RunText("open.lingo",
                                  "set f = new(xtra \"Ferrodex\")\nput openFile(f, 2, path)\n"
                                  "set s = \"!\"\nrepeat with i = 1 to 16\n  set s = s & s\n"
                                  "end repeat\nset s = chars(s, 1, 64000)\n"),
                  kStatusOk)
            << err.str();
        const auto allocationsFor = [&](std::int32_t turns) {
            interpreter.SetGlobal("turns", turns);
            const std::size_t before = AllocationCount();
            EXPECT_EQ(session.RunText("loop.lingo",
                                      "repeat with i = 1 to turns\n  setFilePosition(f, 0)\n"
                                      "  writeBytes(f, s)\n  setFilePosition(f, 0)\n"
                                      "  set x = readUnsignedShort(f)\n  writeShort(f, x)\n"
                                      "end repeat\n"),
                      kStatusOk)
                << err.str();
            return AllocationCount() - before;
        };
        allocationsFor(10);  // warms up what is made once
        EXPECT_EQ(allocationsFor(1000), allocationsFor(100));
        out.str("");
        ASSERT_EQ(
            session.RunText("check.lingo",
                            "put length(s) & \" \" & getFileSize(f)\nsetFilePosition(f, 63990)\n"
                            "put readBytes(f, 10)\nput closeFile(f)\n"),
            kStatusOk)
            << err.str();
        EXPECT_EQ(out.str(), "-- \"64000 64000\"\n-- \"!!!!!!!!!!\"\n-- \"OK\"\n");
        interpreter.DropAll();
    }
    EXPECT_TRUE(binding->Finish().empty());
    EXPECT_EQ(err.str(), "");
    std::filesystem::remove(file);
}

// Building a string a piece at a time costs memory in proportion to its
// length: no copy of the whole string per piece.
TEST_F(XtraCalls, BuildingAStringAPieceAtATimeIsLinear) {
    for (const char* append :
         {"set s = s & \"ab\"", "put \"ab\" after s", "set s = s & \"a\" & \"b\""}) {
        SCOPED_TRACE(append);
        const std::size_t before = AllocatedBytes();
        ASSERT_EQ(Run(std::string("set s = \"\"\nrepeat with i = 1 to 128000\n  ") + append +
                      "\nend repeat\nput length(s)\nset s = 0"),
                  kStatusOk);
        EXPECT_LT(AllocatedBytes() - before, 16u * 256000u);
    }
    EXPECT_EQ(out_.str(), "-- 256000\n-- 256000\n-- 256000\n");
}

}  // namespace
}  // namespace ferrodex::runner

namespace ferrodex::runner {
namespace {

// Reading a long line holds memory in proportion to it, whether the line
// is refused or parsed.
TEST(ParseMemory, ALongLineHoldsInProportionToItsLength) {
    constexpr std::size_t kBytes = 1 << 20;
    const auto repeated = [](const std::string& piece) {
        std::string out;
        while (out.size() < kBytes) {
            out += piece;
        }
        return out;
    };
    const struct {
        const char* name;
        std::string line;
        int status;
    } cases[] = {
        {"String", "put \"" + std::string(kBytes, 'a') + "\"", kStatusOk},
        {"Name", std::string(kBytes, 'x'), kStatusOk},
        {"Comment", "-- " + std::string(kBytes, 'c'), kStatusOk},
        {"Garbage", "put 1 " + std::string(kBytes, '@'), kStatusScriptError},
        {"Parentheses", "put " + std::string(kBytes, '('), kStatusScriptError},
        {"Sum", "put 1" + repeated(" + 1"), kStatusScriptError},
        {"ListOfConstants", "put [" + repeated("1, ") + "1]", kStatusOk},
        {"ListOfNames", "put [" + repeated("a, ") + "1]", kStatusScriptError},
        {"Arguments", "put list(" + repeated("1, ") + "1)", kStatusScriptError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream err;
        Interpreter interpreter(out, nullptr);
        Session session(interpreter, nullptr, out, err);
        const std::size_t before = StartPeak();
        EXPECT_EQ(session.CheckText("long.lingo", c.line), c.status) << err.str().substr(0, 200);
        const std::size_t held = PeakLiveBytes() - before;
        EXPECT_LT(held, 40 * c.line.size());
    }
}

}  // namespace
}  // namespace ferrodex::runner
