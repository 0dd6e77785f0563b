// The runner as the contract check: the real module loaded into the real
// strict host; a breach the host records ends the script with status 2 and
// a "file:line: host contract breach" line, and a clean session ends with 0.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/strict_host.h"
#include "runner/language/interpreter.h"
#include "runner/language/loaded_binding.h"
#include "runner/language/session.h"

namespace ferrodex::runner {
namespace {

// A session over a module loaded into the strict host.
class SessionOver : public testing::Test {
protected:
    void Start(const char* module) {
        std::string error;
        binding_ = LoadedBinding::Load(module, host_, error);
        ASSERT_TRUE(binding_) << error;
        interpreter_ = std::make_unique<Interpreter>(out_, binding_.get());
        session_ = std::make_unique<Session>(*interpreter_, binding_.get(), out_, err_);
    }

    host::StrictHost host_{host::HostChecks::kFull};
    std::unique_ptr<LoadedBinding> binding_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::unique_ptr<Interpreter> interpreter_;
    std::unique_ptr<Session> session_;
};

class LoadedSession : public SessionOver {
protected:
    void SetUp() override { Start(FERRODEX_TEST_MODULE); }
};

TEST_F(LoadedSession, CleanSessionWithObjectsLeftAliveEndsWithZero) {
    // Objects dropped on the way, one replaced, two still held at the end:
    // every instance and interface must be given back by the close.
    const int status = session_->RunText("t.lingo",
                                         "set f = new(xtra \"Ferrodex\")\n"
                                         "put openFile(f, 2, \"clean.bin\")\n"
                                         "put writeBytes(f, \"abc\")\n"
                                         "set g = f\n"
                                         "set f = new(xtra \"Ferrodex\")\n"
                                         "put readBytes(f, 1)\n"
                                         "put frdxDeleteFile(\"no-such-file.bin\")\n");
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(session_->Close(), kStatusOk);
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(),
              "-- \"OK\"\n-- \"OK\"\n-- #fileNotOpened\n-- \"Error: file not found\"\n");
    std::remove("clean.bin");
}

TEST_F(LoadedSession, BreachDuringTheScriptStopsItWithStatusTwo) {
    const int status = session_->RunText("t.lingo",
                                         "put 1\n"
                                         "put frdxDeleteFile(\"no-such-file.bin\")\n"
                                         "put 3\n");
    ASSERT_EQ(status, kStatusOk);
    // A block freed that the host never gave out: the host records a breach,
    // which the next statement's check must find.
    HostMemoryApi* memory = host_.memoryApi();
    memory->methods->hostFreeHandle(memory, 0x7777);
    const int second = session_->RunText("u.lingo",
                                         "put 4\n"
                                         "put 5\n");
    EXPECT_EQ(second, kStatusBreach);
    EXPECT_EQ(out_.str(), "-- 1\n-- \"Error: file not found\"\n-- 3\n-- 4\n");
    EXPECT_EQ(err_.str().rfind("u.lingo:1: host contract breach: ", 0), 0u) << err_.str();
    EXPECT_EQ(session_->Close(), kStatusBreach);
}

TEST_F(LoadedSession, BreachLeftAtTheEndIsReportedWithStatusTwo) {
    HostMemoryApi* memory = host_.memoryApi();
    HostBlock leaked = 0;
    ASSERT_EQ(memory->methods->hostNewHandle(memory, 16, &leaked), kMoaOk);
    EXPECT_EQ(session_->RunText("t.lingo", "set f = new(xtra \"Ferrodex\")\nput ilk(f)\n"),
              kStatusOk);
    EXPECT_EQ(session_->Close(), kStatusBreach);
    EXPECT_EQ(out_.str(), "-- #object\n");
    EXPECT_EQ(err_.str().rfind("t.lingo:2: host contract breach at the end: ", 0), 0u)
        << err_.str();
}

// The same session over a module whose interface objects answer 1 to their
// last release: every drop of an object is a breach.
class DefectSession : public SessionOver {
protected:
    void SetUp() override { Start(FERRODEX_DEFECT_MODULE); }
};

TEST_F(DefectSession, AScriptErrorAndABreachTogetherEndWithStatusTwo) {
    // The registration's own release was the first breach; set it aside so
    // that the script runs to its error.
    const std::vector<std::string> atLoad = host_.TakeViolations();
    ASSERT_EQ(atLoad.size(), 1u);
    EXPECT_NE(atLoad[0].find("IMoaRegister: the host's last Release answered 1"),
              std::string::npos);

    EXPECT_EQ(session_->RunText("t.lingo", "set f = new(xtra \"Ferrodex\")\nput x\n"),
              kStatusScriptError);
    EXPECT_EQ(session_->Close(), kStatusBreach);
    const std::string err = err_.str();
    EXPECT_EQ(err.rfind("t.lingo:2:5: variable \"x\" has no value", 0), 0u) << err;
    EXPECT_NE(err.find("t.lingo:2: host contract breach at the end: object 1: IMoaDrxLingo: "
                       "the host's last Release answered 1 instead of 0"),
              std::string::npos)
        << err;
}

#ifndef _WIN32
// The command itself: a script that stops with an error over that module
// exits with the breach's status, and reports both, under the default checks
// and under --check-host. It runs through a POSIX shell; on Windows the
// script-level tests run the command.
TEST(DefectCommand, AScriptErrorAndABreachTogetherExitWithStatusTwo) {
    const std::string script = testing::TempDir() + "breach_and_error.lingo";
    const std::string errors = testing::TempDir() + "breach_and_error.err";
    {
        std::ofstream out(script);
        out << "put x\n";
    }
    for (const std::string checks : {"", "--check-host "}) {
        SCOPED_TRACE(checks);
        const std::string command = std::string("'") + FERRODEX_COMMAND + "' " + checks +
                                    "--xtra '" + FERRODEX_DEFECT_MODULE + "' '" + script + "' 2>'" +
                                    errors + "' >/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kStatusBreach);
        std::ifstream in(errors);
        const std::string err((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        EXPECT_NE(err.find("variable \"x\" has no value"), std::string::npos) << err;
        EXPECT_NE(err.find("host contract breach"), std::string::npos) << err;
    }
    std::remove(script.c_str());
    std::remove(errors.c_str());
}
#endif

}  // namespace
}  // namespace ferrodex::runner
