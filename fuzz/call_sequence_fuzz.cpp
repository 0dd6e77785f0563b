// Sequences of Lingo calls on two objects and a real file under the strict
// host, with arguments of every kind. Each call must answer a value of the
// kind its method answers, leave the host's audit clean, and keep the size
// an object reports equal to the size of the file it holds.
//
// Input: a series of calls, each a byte for the object and method, a byte
// for the argument count (its top bit: make a host operation fail, named by
// the next two bytes), then each argument as a kind byte and its data.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/confined_name.h"
#include "host/strict_host.h"
#include "lingo/lingo_call.h"
#include "support/lingo_object.h"
#include "support/temp_dir.h"

namespace ferrodex::fuzz {
namespace {

using host::Value;

constexpr std::size_t kMaxCalls = 64;
constexpr std::int32_t kFirstMethod = -2;  // two numbers below the table
constexpr std::int32_t kLastMethod = 36;   // four above it
// Set in a call's argument-count byte: one host operation of the call fails.
constexpr std::uint8_t kFaultFlag = 0x80;
constexpr int kHostOpCount = static_cast<int>(host::HostOp::kAlloc) + 1;

// Reads the input front to back; past its end every read answers zeros.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    template <typename T>
    T Number() {
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char& byte : bytes) {
            byte = Byte();
        }
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    std::string Bytes(std::size_t count) {
        std::string out;
        while (count-- > 0 && !Empty()) {
            out += static_cast<char>(Byte());
        }
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The temporary folder, the file the objects work on, and the names a call
// may be given: the file, a missing file, a folder, a name too long, a name
// with a zero byte, a name in a missing folder, the empty name, a FIFO and a
// file without write permission.
struct Files {
    testing::TempDir dir;
    std::string data = dir.Path("data.bin");
    std::vector<std::string> names = {
        data,
        dir.Path("other.bin"),
        dir.Path("folder"),
        dir.Path(std::string(300, 'n')),
        data + std::string(1, '\0') + "tail",
        dir.Path("missing/inner.bin"),
        "",
        dir.Path("fifo"),
        dir.Path("readonly.bin"),
    };

    // The same start for every input: the file with 16 bytes, the folder,
    // the FIFO, the read-only file, and nothing else.
    void Reset() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""), ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        dir.WriteFile("data.bin", "0123456789abcdef");
        std::filesystem::create_directory(dir.Path("folder"), ignored);
        mkfifo(dir.Path("fifo").c_str(), 0644);
        chmod(dir.WriteFile("readonly.bin", "ro").c_str(), 0444);
    }
};

Value Argument(Input& in, const Files& files) {
    switch (in.Byte() % 8) {
        case 0:
            return host::Void{};
        case 1:
            return in.Number<std::int32_t>();
        case 2:  // small numbers reach the interesting sizes and positions
            return std::int32_t{static_cast<std::int8_t>(in.Byte())};
        case 3:
            return in.Number<double>();
        case 4:
            return in.Bytes(in.Byte());
        case 5:
            return host::Symbol{in.Bytes(in.Byte() % 16)};
        case 6:
            return files.names[in.Byte() % files.names.size()];
        default:
            return host::ObjectRef{in.Byte()};
    }
}

// A name that the input made up is kept inside the folder.
void Confine(std::int32_t method, std::vector<Value>& args, const Files& files) {
    const std::size_t slot = method == lingo::kMethodOpenFile              ? 1
                             : method >= lingo::kMethodGetFileCreationTime ? 0
                                                                           : args.size();
    if (slot >= args.size()) {
        return;
    }
    auto* name = std::get_if<std::string>(&args[slot]);
    if (name != nullptr &&
        std::find(files.names.begin(), files.names.end(), *name) == files.names.end()) {
        *name = ConfinedName(files.dir.Path(""), *name);
    }
}

[[noreturn]] void Fail(std::int32_t method, const std::string& what) {
    std::fprintf(stderr, "method %d: %s\n", method, what.c_str());
    std::abort();
}

bool IsText(const Value& answer, const char* prefix) {
    const auto* text = std::get_if<std::string>(&answer);
    return text != nullptr && text->rfind(prefix, 0) == 0;
}

// What one object has open, as far as its answers tell.
struct Holding {
    std::optional<std::string> name;
};

// The kinds a method may answer. Every status answer is "OK" or an error;
// reads answer their number, a time stamp its text, readBytes bytes or a
// symbol. `new` sets no answer, nor does a number outside the table once a
// file is open (before, the gate answers).
void CheckAnswer(std::int32_t method, const Holding& holding, const Value& answer) {
    using namespace lingo;
    const bool error = IsText(answer, "Error:");
    switch (method) {
        case kMethodGetFileSize:
        case kMethodGetFilePosition:
        case kMethodReadSignedChar:
        case kMethodReadUnsignedChar:
        case kMethodReadSignedShort:
        case kMethodReadUnsignedShort:
        case kMethodReadSignedLong:
        case kMethodReadUnsignedLong:
            if (!error && !std::holds_alternative<std::int32_t>(answer) &&
                !std::holds_alternative<double>(answer)) {
                Fail(method, "answered " + host::Describe(answer));
            }
            return;
        case kMethodReadFloat:
        case kMethodReadFloat32:
            if (!error && !std::holds_alternative<double>(answer)) {
                Fail(method, "answered " + host::Describe(answer));
            }
            return;
        case kMethodReadBytes:
            if (!std::holds_alternative<std::string>(answer) &&
                !std::holds_alternative<host::Symbol>(answer)) {
                Fail(method, "answered " + host::Describe(answer));
            }
            return;
        case kMethodGetFileCreationTime:
        case kMethodGetFileModificationTime:
            if (!error && !(std::holds_alternative<std::string>(answer) &&
                            std::get<std::string>(answer).size() == 19)) {
                Fail(method, "answered " + host::Describe(answer));
            }
            return;
        default:
            break;
    }
    if (method == kMethodNew || ((method < 0 || method >= kMethodCount) && holding.name)) {
        if (!std::holds_alternative<host::Void>(answer)) {
            Fail(method, "set an answer: " + host::Describe(answer));
        }
    } else if (method < 0 || method >= kMethodCount) {
        if (answer != Value(std::string("Error: file has not been opened"))) {
            Fail(method, "answered " + host::Describe(answer) + " with no file open");
        }
    } else if (!error && answer != Value(std::string("OK"))) {
        Fail(method, "answered " + host::Describe(answer));
    }
}

// Follows the object's file from the answers, and checks that the size it
// reports is the size of the file it holds.
void Track(Holding& holding, std::int32_t method, const std::vector<Value>& args,
           const Value& answer) {
    if (method == lingo::kMethodOpenFile && answer == Value(std::string("OK"))) {
        holding.name = std::get<std::string>(args.at(1));
    } else if (method == lingo::kMethodCloseFile) {
        holding.name.reset();  // closed even when the close itself failed
    } else if (method == lingo::kMethodGetFileSize && holding.name &&
               std::holds_alternative<std::int32_t>(answer)) {
        struct stat info {};
        if (stat(holding.name->c_str(), &info) != 0 ||
            info.st_size != std::get<std::int32_t>(answer)) {
            Fail(method, "answered size " + host::Describe(answer) + " for a file of " +
                             std::to_string(info.st_size) + " bytes");
        }
    }
}

}  // namespace
}  // namespace ferrodex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrodex::fuzz;
    static Files files;  // for the whole run; removed at its end
    files.Reset();
    Input in(data, size);
    ferrodex::host::StrictHost host(ferrodex::host::HostChecks::kFull);
    {
        ferrodex::testing::LingoObject first(host);
        ferrodex::testing::LingoObject second(host);
        ferrodex::testing::LingoObject* objects[2] = {&first, &second};
        Holding holdings[2];
        for (std::size_t call = 0; call < kMaxCalls && !in.Empty(); ++call) {
            const std::uint8_t head = in.Byte();
            const std::size_t which = head >> 7;
            const std::int32_t method =
                kFirstMethod + (head & 0x7f) % (kLastMethod - kFirstMethod + 1);
            const std::uint8_t shape = in.Byte();
            const bool faulted = (shape & kFaultFlag) != 0;
            if (faulted) {
                const auto op = static_cast<ferrodex::host::HostOp>(in.Byte() % kHostOpCount);
                host.Fail(op, in.Byte() % 4);
            }
            std::vector<Value> args;
            for (int count = shape % 4; count > 0; --count) {
                args.push_back(Argument(in, files));
            }
            Confine(method, args, files);
            const Value answer = objects[which]->Call(method, args);
            host.ClearFaults();
            for (const std::string& violation : host.TakeViolations()) {
                Fail(method, "host contract breach: " + violation);
            }
            // A failed host operation may leave any answer, or none.
            if (!faulted) {
                CheckAnswer(method, holdings[which], answer);
            }
            Track(holdings[which], method, args, answer);
        }
    }
    for (const std::string& violation : host.Finish()) {
        Fail(-1, "host contract breach at the end: " + violation);
    }
    return 0;
}
