// SQLite's loop over the operating-system seams: one script-like scenario
// run again and again, the 1st, 2nd, 3rd ... kernel or DOS call failing,
// until a run goes by without a fault. Every answer must be the one the model
// gives or one of the failures listed for that method; nothing may be left
// behind (host blocks, string pointers, descriptors); and the file on disk
// must be what the answers say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "file_model.h"
#include "lingo/lingo_call.h"
#include "support/child_process.h"
#include "support/lingo_test.h"
#include "support/seam_faults.h"

namespace ferrodex::lingo {
namespace {

using host::Symbol;
using host::Value;
using test::Model;
using test::Text;
using testing::FaultSweep;
using testing::LingoObject;
using testing::OpenDescriptorCount;
using testing::SeamGuards;

constexpr const char* kStamp = "2001/02/03 04:05:06";

// The failures each method may answer when a seam call fails beneath it.
std::vector<Value> FailuresOf(int method) {
    switch (method) {
        case kMethodOpenFile:
            return {Text("Error: couldn't create or open file")};
        case kMethodGetFileSize:
            return {Text("Error: trouble checking position"), Text("Error: trouble checking size")};
        case kMethodSetFilePosition:
            return {Text("Error: trouble checking position"), Text("Error: trouble checking size"),
                    Text("Error: trouble positioning")};
        case kMethodGetFilePosition:
            return {Text("Error: couldn't get file position")};
        case kMethodReadBytes:
            return {Value{Symbol{"readError"}}};
        case kMethodWriteBytes:
        case kMethodWriteShort:
            return {Text("Error: couldn't write data")};
        case kMethodReadUnsignedShort:
            return {Text("Error: trouble checking position"), Text("Error: trouble checking size"),
                    Text("Error: couldn't read data")};
        case kMethodSetFileSize:
            return {Text("Error: can't set file size"), Text("Error: can't flush file"),
                    Text("Error: trouble positioning after setting size")};
        case kMethodCloseFile:
            return {Text("Error: couldn't close file")};
        case kMethodSetFileModificationTime:
            return {Text("Error: couldn't open file for read/write"),
                    Text("Error: couldn't update time stamp")};
        case kMethodGetFileModificationTime:
            return {Text("Error: couldn't open file for read"),
                    Text("Error: couldn't get time stamp")};
        case kMethodDeleteFile:
            return {Text("Error: trouble deleting file")};
        default:
            return {};
    }
}

class FaultSweepTest : public testing::LingoTest {
protected:
    // One step of the scenario: the call, and what the model says of it.
    struct Step {
        int method;
        std::vector<Value> args;
    };

    std::vector<Step> Scenario() const {
        return {
            {kMethodOpenFile, {2, path_}},
            {kMethodGetFileSize, {}},
            {kMethodSetFilePosition, {4}},
            {kMethodReadBytes, {3}},
            {kMethodWriteBytes, {std::string("AB")}},
            {kMethodWriteShort, {0x4142}},
            {kMethodSetFilePosition, {0}},
            {kMethodReadUnsignedShort, {}},
            {kMethodSetFileSize, {6}},
            {kMethodGetFilePosition, {}},
            {kMethodSetFilePosition, {5}},
            {kMethodReadBytes, {4}},
            {kMethodSetFileSize, {12}},
            {kMethodCloseFile, {}},
            {kMethodSetFileModificationTime, {path_, kStamp}},
            {kMethodGetFileModificationTime, {path_}},
            {kMethodOpenFile, {1, path_}},
            {kMethodReadBytes, {20}},
            {kMethodCloseFile, {}},
            {kMethodDeleteFile, {path_}},
        };
    }

    // The model's answer to a step, changing the model as the step should.
    Value Predict(const Step& step) {
        Model& m = model_;
        const bool open = m.objects[0].isOpen;
        const Value gated = m.Gated(0);
        auto number = [&](std::size_t i) { return std::get<std::int32_t>(step.args[i]); };
        switch (step.method) {
            case kMethodOpenFile:
                return m.Open(0, number(0));
            case kMethodGetFileSize:
                return open ? Value{m.Size()} : gated;
            case kMethodSetFilePosition:
                return open ? m.SetPosition(0, number(0)) : gated;
            case kMethodReadBytes:
                return open ? m.ReadBytes(0, number(0)) : Value{Symbol{"fileNotOpened"}};
            case kMethodWriteBytes:
                return open ? m.Write(0, std::get<std::string>(step.args[0])) : gated;
            case kMethodWriteShort:
                return open ? m.WriteShort(0, number(0)) : gated;
            case kMethodReadUnsignedShort:
                return open ? m.ReadUnsignedShort(0) : gated;
            case kMethodSetFileSize:
                return open ? m.SetSize(0, number(0)) : gated;
            case kMethodGetFilePosition:
                return open ? Value{m.objects[0].position} : gated;
            case kMethodCloseFile:
                return open ? m.Close(0) : gated;
            case kMethodSetFileModificationTime:
                if (!m.exists) {
                    return Text("Error: couldn't open file for read/write");
                }
                stamp_ = kStamp;
                return Text("OK");
            case kMethodGetFileModificationTime:
                return m.exists ? Value{stamp_} : Text("Error: couldn't open file for read");
            case kMethodDeleteFile:
                return m.Delete();
            default:
                return Value{};
        }
    }

    // The model after a step that failed: as before it, with what the failure
    // is known to leave.
    void AfterFailure(const Step& step, const Value& answer, const Model& before,
                      const std::string& stampBefore) {
        Model failed = before;
        if (step.method == kMethodCloseFile) {
            failed.objects[0].isOpen = false;  // closed even when refused
        }
        if (answer == Text("Error: trouble positioning after setting size")) {
            failed.bytes = model_.bytes;  // the size was set before the move failed
        }
        model_ = failed;
        stamp_ = stampBefore;
    }

    std::optional<std::string> OnDisk() const {
        return dir.Exists("sweep.bin") ? std::optional(dir.ReadFile("sweep.bin")) : std::nullopt;
    }

    // The file's modification time as a stamp shows it: local time, down to
    // the even second.
    std::string StampOnDisk() const {
        std::error_code missing;
        const auto written = std::filesystem::last_write_time(path_, missing);
        if (missing) {
            return {};
        }
        const std::time_t when =
            std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
        std::tm local = *std::localtime(&when);
        local.tm_sec -= local.tm_sec % 2;
        char text[32];
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
        return text;
    }

    // Runs the scenario with the 1st, 2nd, ... call under `Guards` failing.
    template <typename Guards>
    void Sweep();

    Model model_;
    std::string stamp_;
    std::string path_;
};

template <typename Guards>
void FaultSweepTest::Sweep() {
    path_ = dir.Path("sweep.bin");
    const int descriptors = OpenDescriptorCount();
    int runs = 0;
    int callsOfAFaultFreeRun = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("seam call " + std::to_string(nth) + " failing");
        dir.WriteFile("sweep.bin", "0123456789");
        // Dated back, so that the scenario's writes always move the stamp on
        // and not only when they cross into the next even second.
        std::filesystem::last_write_time(
            path_, std::filesystem::last_write_time(path_) - std::chrono::seconds(10));
        model_ = Model{};
        model_.bytes = "0123456789";
        auto object = NewObject();
        stamp_ = std::get<std::string>(CallOn(*object, kMethodGetFileModificationTime, {path_}));

        auto guards = std::make_unique<Guards>();
        FaultSweep::Arm(nth);
        for (const Step& step : Scenario()) {
            SCOPED_TRACE("method " + std::to_string(step.method));
            const Model before = model_;
            // The writes before a step have moved the stamp on since it was
            // read: a failed step leaves the one the file has now.
            const std::string stampBefore = StampOnDisk();
            const bool firedBefore = FaultSweep::Fired();
            const Value answer = CallOn(*object, step.method, step.args);
            const Value wanted = Predict(step);
            if (answer != wanted) {
                const std::vector<Value> failures = FailuresOf(step.method);
                EXPECT_TRUE(FaultSweep::Fired() && !firedBefore &&
                            std::find(failures.begin(), failures.end(), answer) != failures.end())
                    << host::Describe(answer) << " instead of " << host::Describe(wanted);
                AfterFailure(step, answer, before, stampBefore);
            }
            if (FaultSweep::Fired() && !firedBefore && model_.objects[0].isOpen) {
                // Where a failure left the position is the object's own
                // business; the model takes it from the object.
                const Value position = CallOn(*object, kMethodGetFilePosition);
                ASSERT_TRUE(std::holds_alternative<std::int32_t>(position));
                model_.objects[0].position = std::get<std::int32_t>(position);
            }
            const std::optional<std::string> wantedOnDisk =
                model_.exists ? std::optional(model_.bytes) : std::nullopt;
            EXPECT_EQ(OnDisk(), wantedOnDisk);
        }
        object.reset();
        const bool fired = FaultSweep::Fired();
        FaultSweep::Disarm();
        callsOfAFaultFreeRun = guards->Calls();
        guards.reset();
        EXPECT_EQ(host.LiveBlocks(), 0u);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        ++runs;
        if (!fired || ::testing::Test::HasFailure()) {
            break;
        }
    }
    // Every seam call of the scenario failed once, in a run of its own.
    EXPECT_EQ(runs, callsOfAFaultFreeRun + 1);
}

TEST_F(FaultSweepTest, EveryFailingKernelOrDosCallIsAnsweredAndLeavesNothingBehind) {
    Sweep<SeamGuards>();
}

// The same one layer down: the portable halves over failing native calls.
TEST_F(FaultSweepTest, EveryFailingNativeCallIsAnsweredAndLeavesNothingBehind) {
    Sweep<testing::NativeGuards>();
}

}  // namespace
}  // namespace ferrodex::lingo
