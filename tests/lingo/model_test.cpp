// Random call sequences over two objects and one file, each answer and the
// bytes on disk compared with a small model after every call.
//
// The seed is fixed, so a run is the same every time. To search further:
//   FERRODEX_MODEL_SEED=<number> FERRODEX_MODEL_STEPS=<number> lingo_tests
//       --gtest_filter='ModelTest.*'
// A failure names the seed and the calls that led to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_model.h"
#include "lingo/lingo_call.h"
#include "support/lingo_test.h"

namespace ferrodex::lingo {
namespace {

using test::Model;
using test::Text;

using host::Symbol;
using host::Value;
using testing::LingoObject;

constexpr std::uint32_t kDefaultSeed = 20261222;
constexpr long kDefaultSteps = 4000;
// Enough calls to see how a mismatch came about without printing a whole run.
constexpr std::size_t kHistoryShown = 30;

// An unset or empty variable gives the fallback. The text is read as a decimal number, and text
// that does not start with one counts as 0.
long FromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

// A time stamp text, "yyyy/mm/dd hh:mm:ss".
bool IsStampText(const Value& answer) {
    const auto* text = std::get_if<std::string>(&answer);
    // Four digits for the year, two for each of the other five fields and five separators make 19
    // characters.
    if (text == nullptr || text->size() != 19) {
        return false;
    }
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        // In "2001/02/03 04:05:06" the slashes are at 4 and 7, the space at 10 and the colons at
        // 13 and 16. Zero marks a place where a digit belongs.
        const char separator = i == 4 || i == 7     ? '/'
                               : i == 10            ? ' '
                               : i == 13 || i == 16 ? ':'
                                                    : 0;
        if (separator != 0 ? c != separator : (c < '0' || c > '9')) {
            return false;
        }
    }
    // The shape alone is checked, not the ranges: "9999/99/99 99:99:99" would pass.
    return true;
}

// Each step draws a call, makes it on the real object and applies it to the model. All randomness
// comes from rng_, so the seed fixes the whole sequence.
class ModelTest : public testing::LingoTest {
protected:
    // Gives 0 to below - 1; below must not be 0. The plain remainder keeps a seed's sequence the
    // same with every standard library, which std::uniform_int_distribution does not promise.
    std::uint32_t Next(std::uint32_t below) { return static_cast<std::uint32_t>(rng_() % below); }
    // Both ends are included: Small(-1, 2) draws 0 to 3 and answers -1 to 2. `to` must not be less
    // than `from`.
    std::int32_t Small(std::int32_t from, std::int32_t to) {
        return from + static_cast<std::int32_t>(Next(static_cast<std::uint32_t>(to - from + 1)));
    }

    std::string RandomBytes() {
        // Lengths run from 0 to 11, so empty writes occur too, and the bytes may include zeros.
        std::string data(Next(12), '\0');
        for (char& byte : data) {
            byte = static_cast<char>(Next(256));
        }
        return data;
    }

    // One random call on object `self`: its description, answer and the
    // model's answer.
    struct Step {
        std::string call;
        Value answer;
        // Not compared when anyStamp is set.
        Value wanted;
        bool anyStamp = false;  // any time stamp text is the wanted answer
    };

    // The braces of each returned Step are evaluated left to right, so the real call comes before
    // the model's. When the object is closed, the gated answer is wanted and the model is left
    // alone.
    Step RandomCall(std::size_t self, LingoObject& object) {
        Model& m = model_;
        auto on = [&](int method, std::vector<Value> args) { return CallOn(object, method, args); };
        // Size, gate answer and open state are taken before the call, because the model's methods
        // change them.
        const std::int32_t size = m.Size();
        const Value gated = m.Gated(self);
        const bool open = m.objects[self].isOpen;
        switch (Next(13)) {
            case 0: {
                // Mostly 1 or 2, but about one draw in eight is from -1 to 3, which brings in the
                // refused values.
                const std::int32_t permissions = Next(8) == 0 ? Small(-1, 3) : Small(1, 2);
                return {"openFile(" + std::to_string(permissions) + ")",
                        on(kMethodOpenFile, {permissions, path_}), m.Open(self, permissions)};
            }
            case 1:
                return {"closeFile", on(kMethodCloseFile, {}), open ? m.Close(self) : gated};
            case 2:
                return {"getFileSize", on(kMethodGetFileSize, {}), open ? Value{size} : gated};
            case 3: {
                // Covers a negative size, shrinking and growth by up to 6 bytes: with 10 bytes, -1
                // to 16.
                const std::int32_t newSize = Small(-1, size + 6);
                return {"setFileSize(" + std::to_string(newSize) + ")",
                        on(kMethodSetFileSize, {newSize}), open ? m.SetSize(self, newSize) : gated};
            }
            case 4:
                return {"getFilePosition", on(kMethodGetFilePosition, {}),
                        open ? Value{m.objects[self].position} : gated};
            case 5: {
                // Reaches two bytes past the end, so positions just beyond the size are tried as
                // well.
                const std::int32_t position = Small(-1, size + 2);
                return {"setFilePosition(" + std::to_string(position) + ")",
                        on(kMethodSetFilePosition, {position}),
                        open ? m.SetPosition(self, position) : gated};
            }
            case 6: {
                // 64001 is one over the largest count the model allows. The other draws include
                // -1, 0 and counts that may run past the end.
                const std::int32_t count = Next(16) == 0 ? 64001 : Small(-1, 12);
                return {"readBytes(" + std::to_string(count) + ")", on(kMethodReadBytes, {count}),
                        open ? m.ReadBytes(self, count) : Value{Symbol{"fileNotOpened"}}};
            }
            case 7: {
                const std::string data = RandomBytes();
                return {"writeBytes(" + std::to_string(data.size()) + " bytes)",
                        on(kMethodWriteBytes, {data}), open ? m.Write(self, data) : gated};
            }
            case 8: {
                // 65536 is the first value above the accepted range.
                const std::int32_t value = Next(10) == 0 ? 65536 : Small(-32768, 65535);
                return {"writeShort(" + std::to_string(value) + ")", on(kMethodWriteShort, {value}),
                        open ? m.WriteShort(self, value) : gated};
            }
            case 9:
                return {"readUnsignedShort", on(kMethodReadUnsignedShort, {}),
                        open ? m.ReadUnsignedShort(self) : gated};
            case 10:
                return {"readSignedChar", on(kMethodReadSignedChar, {}),
                        open ? m.ReadSignedChar(self) : gated};
            case 11: {
                const bool big = Next(2) == 0;
                const Value answer = on(big ? kMethodUseMacByteOrder : kMethodUseWinByteOrder, {});
                // The gate refuses the call on a closed object, so the model's byte order must not
                // change then.
                if (open) {
                    m.objects[self].bigEndian = big;
                }
                return {big ? "useMacByteOrder" : "useWinByteOrder", answer,
                        open ? Text("OK") : gated};
            }
            default: {
                // The three file handlers below take a path and are not gated, so their wanted
                // answers come from the model whether or not this object is open.
                switch (Next(6)) {
                    case 0:
                        return {"frdxDeleteFile", on(kMethodDeleteFile, {path_}), m.Delete()};
                    case 1:
                        return {"frdxSetFileModificationTime",
                                on(kMethodSetFileModificationTime, {path_, "2001/02/03 04:05:06"}),
                                m.SetStamp()};
                    case 2: {
                        // An empty result means the real stamp cannot be predicted, so anyStamp is
                        // set and the void passed as wanted is a filler.
                        const std::optional<Value> wanted = m.GetStamp();
                        return {"frdxGetFileCreationTime", on(kMethodGetFileCreationTime, {path_}),
                                wanted.value_or(Value{}), !wanted.has_value()};
                    }
                    default:
                        // Leaves the inner switch alone; draws 3 to 5 go on to the limit calls
                        // below.
                        break;
                }
                const bool relax = Next(2) == 0;
                const Value answer = on(relax ? kMethodRelax64kLimit : kMethodEnforce64kLimit, {});
                if (open) {
                    m.objects[self].limit64k = !relax;
                }
                return {relax ? "relax64kLimit" : "enforce64kLimit", answer,
                        open ? Text("OK") : gated};
            }
        }
    }

    // The file as the model has it: the bytes, or that there is none.
    std::optional<std::string> OnDisk() const {
        // Keeps a missing file apart from an empty one, which would otherwise both read as "".
        if (!dir.Exists("model.bin")) {
            return std::nullopt;
        }
        return dir.ReadFile("model.bin");
    }

    std::mt19937 rng_;
    Model model_;
    std::string path_;
};

TEST_F(ModelTest, RandomCallsOverTwoObjectsMatchTheModel) {
    const auto seed =
        static_cast<std::uint32_t>(FromEnvironment("FERRODEX_MODEL_SEED", kDefaultSeed));
    const long steps = FromEnvironment("FERRODEX_MODEL_STEPS", kDefaultSteps);
    rng_.seed(seed);
    // The model starts with an existing, empty file and two closed objects, so the disk must start
    // the same way.
    path_ = dir.WriteFile("model.bin", "");
    std::array<std::unique_ptr<LingoObject>, 2> objects = {NewObject(), NewObject()};
    std::deque<std::string> history;

    for (long step = 0; step < steps; ++step) {
        const std::size_t self = Next(2);
        const Step done = RandomCall(self, *objects[self]);
        // Recorded before the comparison, so the failing call is the last one listed.
        history.push_back("object " + std::to_string(self) + ": " + done.call + " -> " +
                          host::Describe(done.answer));
        if (history.size() > kHistoryShown) {
            history.pop_front();
        }
        // Read after every call, including reads and refused calls, so a change to the file that
        // should not have happened is caught at once.
        const std::optional<std::string> disk = OnDisk();
        const std::optional<std::string> wanted =
            model_.exists ? std::optional<std::string>(model_.bytes) : std::nullopt;
        const bool answered = done.anyStamp ? IsStampText(done.answer) : done.answer == done.wanted;
        if (!answered || disk != wanted) {
            std::ostringstream calls;
            for (const std::string& line : history) {
                calls << "  " << line << "\n";
            }
            // FAIL returns from the test, so the run stops at the first mismatch; after it the
            // model and the file could no longer be compared usefully.
            FAIL() << "seed " << seed << ", step " << step << ": " << done.call << " answered "
                   << host::Describe(done.answer) << ", the model " << host::Describe(done.wanted)
                   << "; on disk " << (disk ? std::to_string(disk->size()) + " bytes" : "no file")
                   << ", the model "
                   << (wanted ? std::to_string(wanted->size()) + " bytes" : "no file")
                   << "\nthe last calls:\n"
                   << calls.str();
        }
    }
    // Either object may still hold the file when the steps run out, and destroying it closes the
    // file.
    for (auto& object : objects) {
        object.reset();
    }
}

}  // namespace
}  // namespace ferrodex::lingo
