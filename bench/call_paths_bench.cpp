// Numeric reads and writes of each width and 64000-byte transfers, timed
// three ways on one file in the page cache: through the command's host path
// (the loaded module over the strict host), through the module's Call over a
// host without checks, and as the bare system calls of the same sizes.
//
//   call_paths_bench [--xtra MODULE] [--file PATH] [benchmark flags]
//
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving
// so that the three ways alternate and share the machine's drift.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench/minimal_host.h"
#include "host/module_loader.h"
#include "host/strict_host.h"

namespace ferrodex::bench {
namespace {

// Measures the same transfers over one 64 MiB file by three routes, so that comparing their times
// shows what each layer costs. Main makes the file, loads the module once per host, registers the
// benchmarks and runs them, and the benchmark functions reach the shared objects through gSetup.
// The two module routes open the file in a fixture's constructor and close it in its destructor,
// while the raw route uses the descriptor that MakeFile leaves open. Each loop counts its own
// position and goes back to 0 before a transfer could cross the end of the file.
constexpr std::int64_t kFileSize = 64 * 1024 * 1024;
constexpr std::int32_t kBulkBytes = 64000;
constexpr std::int32_t kReadWrite = 2;

// One numeric width: the method that reads it, the one that writes it, and
// the value written (its bytes keep every float in the file finite).
struct NumericCase {
    int width;
    const char* reader;
    const char* writer;
    host::Value written;
};

// 4660 is 0x1234, so the 2-byte and 4-byte cases write the same digits that lead RawWrite's
// buffer. Only the 8-byte case holds a double, and the readers' checks and MinimalValue depend on
// that split.
const NumericCase kNumericCases[] = {
    {1, "readUnsignedChar", "writeChar", std::int32_t{65}},
    {2, "readUnsignedShort", "writeShort", std::int32_t{4660}},
    {4, "readSignedLong", "writeSignedLong", std::int32_t{0x12345678}},
    {8, "readFloat", "writeFloat", 1.5},
};

// What the benchmarks share, made once in main.
struct Setup {
    std::string modulePath;
    std::string filePath;
    int fd = -1;  // the raw calls' own descriptor
    host::StrictHost strictHost;
    std::unique_ptr<host::LoadedXtra> loaded;
    std::uint32_t loadedObject = 0;
    MinimalHost minimalHost;
    std::unique_ptr<DirectObject> direct;
};
// Points at the Setup local to Main. It must be set before MakeFile, which stores the descriptor
// through it, and the benchmark functions use it without a null test.
Setup* gSetup = nullptr;

// Looks the number up in the strictly hosted copy, so gSetup->loaded must be set first. DirectPath
// uses the same numbers, which holds because both copies come from the same module path. Callers
// look numbers up before their timed loop to keep the search by name out of the measurement.
std::int32_t MethodNumber(const char* name) {
    const host::MethodInfo* method = gSetup->loaded->FindMethod(name);
    if (method == nullptr) {
        std::fprintf(stderr, "call_paths_bench: the module has no method %s\n", name);
        std::exit(1);
    }
    return method->number;
}

// Moves on by `step` and answers true when the next step would pass the end
// of the file, so that the caller starts again at 0.
bool Advance(std::int64_t& position, std::int64_t step) {
    position += step;
    if (position + step > kFileSize) {
        position = 0;
        return true;
    }
    return false;
}

// ---- the command's host path

class LoadedPath {
public:
    // The members below are initialised before this body runs, so only openFile is left to do
    // here. It all happens before the caller's loop starts the clock. If the open is refused, the
    // run is already marked as failed and the loop makes no iterations.
    explicit LoadedPath(benchmark::State& state) : state_(state) {
        std::vector<host::Value> open{std::int32_t{kReadWrite}, gSetup->filePath};
        Expect(Call(MethodNumber("openFile"), open), "OK");
    }
    // Call takes a non-const reference and so cannot bind a temporary; the empty none_ serves as
    // the argument list.
    ~LoadedPath() { Call(MethodNumber("closeFile"), none_); }

    // As the command calls: the arguments' strings are lent to the call.
    host::Value Call(std::int32_t method, std::vector<host::Value>& args) {
        return gSetup->loaded->CallMethodLending(gSetup->loadedObject, method, args);
    }
    // Brings the module's own file position back to 0 to match the loop's counter. This extra call
    // falls inside the timed loop, but only once per pass over the file: every 8388608 calls at
    // width 8, every 1048 for bulk.
    void Rewind() { Call(setPosition_, rewind_); }

    // Comparing two variants checks the kind as well as the value, so a number in place of the
    // string "OK" counts as a mismatch too.
    void Expect(const host::Value& answer, const host::Value& wanted) {
        if (answer != wanted) {
            Fail(answer);
        }
    }
    template <typename Kind>
    void ExpectKind(const host::Value& answer) {
        if (!std::holds_alternative<Kind>(answer)) {
            Fail(answer);
        }
    }

private:
    // SkipWithError marks the run as failed in the report and returns normally; neither the
    // process nor the other benchmarks stop.
    void Fail(const host::Value& answer) {
        const std::string text = "unexpected answer " + host::Describe(answer);
        state_.SkipWithError(text.c_str());
    }

    benchmark::State& state_;
    std::int32_t setPosition_ = MethodNumber("setFilePosition");
    // Built once with the fixture, so that a rewind in the timed loop does not pay for making a
    // vector.
    std::vector<host::Value> rewind_{std::int32_t{0}};
    std::vector<host::Value> none_;
};

// The module advances its own file position with each read; position here only mirrors it to know
// when to rewind. The two agree because the file was just opened and each call moves by exactly
// c.width bytes.
void LoadedRead(benchmark::State& state, const NumericCase& c) {
    LoadedPath path(state);
    const std::int32_t reader = MethodNumber(c.reader);
    std::vector<host::Value> none;
    std::int64_t position = 0;
    for (auto _ : state) {
        host::Value answer = path.Call(reader, none);
        benchmark::DoNotOptimize(answer);
        // Only the 8-byte reader answers with a double; the other three widths come back as 32-bit
        // integers. The kind is checked and not the value, since the contents depend on which
        // write benchmarks ran earlier.
        if (c.width == 8) {
            path.ExpectKind<double>(answer);
        } else {
            path.ExpectKind<std::int32_t>(answer);
        }
        if (Advance(position, c.width)) {
            path.Rewind();
        }
    }
}

void LoadedWrite(benchmark::State& state, const NumericCase& c) {
    LoadedPath path(state);
    const std::int32_t writer = MethodNumber(c.writer);
    // The same argument vector serves every iteration, so this relies on the lent values being
    // intact again when a call returns.
    std::vector<host::Value> args{c.written};
    std::int64_t position = 0;
    for (auto _ : state) {
        path.Expect(path.Call(writer, args), std::string("OK"));
        if (Advance(position, c.width)) {
            path.Rewind();
        }
    }
}

void LoadedReadBytes(benchmark::State& state) {
    LoadedPath path(state);
    const std::int32_t reader = MethodNumber("readBytes");
    std::vector<host::Value> args{std::int32_t{kBulkBytes}};
    std::int64_t position = 0;
    for (auto _ : state) {
        host::Value answer = path.Call(reader, args);
        benchmark::DoNotOptimize(answer);
        path.ExpectKind<std::string>(answer);
        if (Advance(position, kBulkBytes)) {
            path.Rewind();
        }
    }
    // Lets the report show a byte rate. It has to follow the loop, when the iteration count is
    // final; the other bulk functions do the same so that their rates compare.
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

void LoadedWriteBytes(benchmark::State& state) {
    LoadedPath path(state);
    const std::int32_t writer = MethodNumber("writeBytes");
    std::vector<host::Value> args{std::string(kBulkBytes, '\x21')};
    std::int64_t position = 0;
    for (auto _ : state) {
        path.Expect(path.Call(writer, args), std::string("OK"));
        if (Advance(position, kBulkBytes)) {
            path.Rewind();
        }
    }
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

// ---- the module's Call over the minimal host

class DirectPath {
public:
    // The path string lives in a block of the minimal host and stays owned by this code, so it is
    // released once openFile has returned. The answer is a separate value, which ExpectOk
    // releases.
    explicit DirectPath(benchmark::State& state) : state_(state), host_(gSetup->minimalHost) {
        HostValue name = host_.String(gSetup->filePath);
        HostValue answer = gSetup->direct->Call(MethodNumber("openFile"),
                                                {MinimalHost::Integer(kReadWrite), name});
        ExpectOk(answer);
        host_.Release(name);
    }
    ~DirectPath() {
        HostValue answer = gSetup->direct->Call(MethodNumber("closeFile"));
        host_.Release(answer);
    }

    HostValue Call(std::int32_t method, std::initializer_list<HostValue> args = {}) {
        return gSetup->direct->Call(method, args);
    }
    void Rewind() {
        HostValue answer = Call(setPosition_, {MinimalHost::Integer(0)});
        host_.Release(answer);
    }

    // Checks the answer's kind and gives it back.
    void Expect(HostValue& answer, std::int32_t type) {
        if (answer.type != type) {
            state_.SkipWithError("unexpected kind of answer");
        }
        host_.Release(answer);
    }
    void ExpectOk(HostValue& answer) {
        // StringOf gives an empty view for anything that is not a string, so an integer answer
        // fails this test as well. The message is built before the release because the view points
        // into the answer's block.
        if (host_.StringOf(answer) != "OK") {
            const std::string text = "unexpected answer " + std::string(host_.StringOf(answer));
            state_.SkipWithError(text.c_str());
        }
        host_.Release(answer);
    }
    MinimalHost& host() { return host_; }

private:
    benchmark::State& state_;
    MinimalHost& host_;
    std::int32_t setPosition_ = MethodNumber("setFilePosition");
};

// Accepts only the two kinds found in kNumericCases; a string would make std::get throw. A float
// takes a block from the host, so the caller must release the result, and releasing an integer
// merely clears it.
HostValue MinimalValue(MinimalHost& host, const host::Value& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        return host.Float(*number);
    }
    return MinimalHost::Integer(std::get<std::int32_t>(value));
}

void DirectRead(benchmark::State& state, const NumericCase& c) {
    DirectPath path(state);
    const std::int32_t reader = MethodNumber(c.reader);
    const std::int32_t kind = c.width == 8 ? kHostTypeFloat : kHostTypeInteger;
    std::int64_t position = 0;
    for (auto _ : state) {
        HostValue answer = path.Call(reader);
        benchmark::DoNotOptimize(answer);
        path.Expect(answer, kind);
        if (Advance(position, c.width)) {
            path.Rewind();
        }
    }
}

void DirectWrite(benchmark::State& state, const NumericCase& c) {
    DirectPath path(state);
    const std::int32_t writer = MethodNumber(c.writer);
    // Made once and passed to each call, which gets a copy of the type and word that names the
    // same block. The block must therefore stay unreleased until the loop has ended.
    HostValue written = MinimalValue(path.host(), c.written);
    std::int64_t position = 0;
    for (auto _ : state) {
        HostValue answer = path.Call(writer, {written});
        path.ExpectOk(answer);
        if (Advance(position, c.width)) {
            path.Rewind();
        }
    }
    path.host().Release(written);
}

void DirectReadBytes(benchmark::State& state) {
    DirectPath path(state);
    const std::int32_t reader = MethodNumber("readBytes");
    std::int64_t position = 0;
    for (auto _ : state) {
        HostValue answer = path.Call(reader, {MinimalHost::Integer(kBulkBytes)});
        benchmark::DoNotOptimize(answer);
        path.Expect(answer, kHostTypeString);
        if (Advance(position, kBulkBytes)) {
            path.Rewind();
        }
    }
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

void DirectWriteBytes(benchmark::State& state) {
    DirectPath path(state);
    const std::int32_t writer = MethodNumber("writeBytes");
    HostValue written = path.host().String(std::string(kBulkBytes, '\x21'));
    std::int64_t position = 0;
    for (auto _ : state) {
        HostValue answer = path.Call(writer, {written});
        path.ExpectOk(answer);
        if (Advance(position, kBulkBytes)) {
            path.Rewind();
        }
    }
    path.host().Release(written);
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

// ---- the bare system calls

void RawRead(benchmark::State& state, const NumericCase& c) {
    char buffer[8];
    const auto width = static_cast<std::size_t>(c.width);
    std::int64_t position = 0;
    for (auto _ : state) {
        if (pread(gSetup->fd, buffer, width, position) != c.width) {
            state.SkipWithError("pread failed");
        }
        benchmark::DoNotOptimize(buffer);
        // The answer can be ignored here, since Advance has already set position to 0 and the next
        // call uses it directly.
        Advance(position, c.width);
    }
}

// Sends the first c.width bytes of the buffer, so width 2 writes 0x12 0x34.
void RawWrite(benchmark::State& state, const NumericCase& c) {
    const char buffer[8] = {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78};
    const auto width = static_cast<std::size_t>(c.width);
    std::int64_t position = 0;
    for (auto _ : state) {
        if (pwrite(gSetup->fd, buffer, width, position) != c.width) {
            state.SkipWithError("pwrite failed");
        }
        Advance(position, c.width);
    }
}

void RawReadBytes(benchmark::State& state) {
    std::vector<char> buffer(kBulkBytes);
    // The descriptor's offset is shared by all raw bulk runs and stands at the end of the file
    // after MakeFile. Without this seek the first read would return 0 bytes; in RawWriteBytes the
    // writes would lengthen the file.
    lseek(gSetup->fd, 0, SEEK_SET);
    std::int64_t position = 0;
    for (auto _ : state) {
        if (read(gSetup->fd, buffer.data(), buffer.size()) != kBulkBytes) {
            state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(buffer.data());
        if (Advance(position, kBulkBytes)) {
            lseek(gSetup->fd, 0, SEEK_SET);
        }
    }
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

void RawWriteBytes(benchmark::State& state) {
    const std::vector<char> buffer(kBulkBytes, '\x21');
    lseek(gSetup->fd, 0, SEEK_SET);
    std::int64_t position = 0;
    for (auto _ : state) {
        if (write(gSetup->fd, buffer.data(), buffer.size()) != kBulkBytes) {
            state.SkipWithError("write failed");
        }
        if (Advance(position, kBulkBytes)) {
            lseek(gSetup->fd, 0, SEEK_SET);
        }
    }
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

// ---- set-up

// The file the benchmarks share, written through so that it sits in the
// page cache; every byte is below 0x40, so any 8 bytes read as a finite float.
bool MakeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        // The pattern runs 0, 7, 14 up to 63 at index 9, then wraps to 6, because 70 masked with
        // 0x3F is 6. The 1 MiB chunk is written 64 times to fill the file.
        chunk[i] = static_cast<char>((i * 7) & 0x3F);
    }
    for (std::int64_t written = 0; written < kFileSize;
         written += static_cast<std::int64_t>(chunk.size())) {
        if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            close(fd);
            return false;
        }
    }
    gSetup->fd = fd;
    return true;
}

// Registers ten benchmarks for each way, thirty in all, with names such as read/8/host. Putting
// the way last lets one filter on read/8/ select the three that should be compared. Real time is
// used so that waiting in the kernel counts too.
void Register() {
    struct Way {
        const char* name;
        void (*read)(benchmark::State&, const NumericCase&);
        void (*write)(benchmark::State&, const NumericCase&);
        void (*readBytes)(benchmark::State&);
        void (*writeBytes)(benchmark::State&);
    };
    const Way ways[] = {
        {"host", LoadedRead, LoadedWrite, LoadedReadBytes, LoadedWriteBytes},
        {"direct", DirectRead, DirectWrite, DirectReadBytes, DirectWriteBytes},
        {"raw", RawRead, RawWrite, RawReadBytes, RawWriteBytes},
    };
    for (const Way& way : ways) {
        for (const NumericCase& c : kNumericCases) {
            const std::string width = std::to_string(c.width);
            benchmark::RegisterBenchmark(("read/" + width + "/" + way.name).c_str(), way.read, c)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("write/" + width + "/" + way.name).c_str(), way.write, c)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark((std::string("readBytes/64000/") + way.name).c_str(),
                                     way.readBytes)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("writeBytes/64000/") + way.name).c_str(),
                                     way.writeBytes)
            ->UseRealTime();
    }
}

int Main(int argc, char** argv) {
    // Takes the library's own flags out of argv first, so that the loop below sees only flag and
    // value pairs meant for this program.
    benchmark::Initialize(&argc, argv);
    Setup setup;
    gSetup = &setup;
    setup.modulePath = FERRODEX_BENCH_MODULE;
    const char* tmp = std::getenv("TMPDIR");
    setup.filePath = std::string(tmp != nullptr ? tmp : "/tmp") + "/ferrodex-bench-" +
                     std::to_string(getpid()) + ".bin";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--xtra") == 0) {
            setup.modulePath = argv[i + 1];
        } else if (std::strcmp(argv[i], "--file") == 0) {
            setup.filePath = argv[i + 1];
        } else {
            std::fprintf(stderr, "call_paths_bench: unknown argument %s\n", argv[i]);
            return 64;
        }
    }
    if (!MakeFile(setup.filePath)) {
        std::fprintf(stderr, "call_paths_bench: cannot write %s\n", setup.filePath.c_str());
        return 1;
    }
    std::string error;
    setup.loaded = host::LoadedXtra::Load(setup.modulePath, setup.strictHost, error);
    if (setup.loaded) {
        setup.loadedObject = setup.loaded->NewObject(error);
    }
    // Each step runs only if the one before succeeded, so error keeps the first failure.
    // DirectObject::Load also needs error to be empty on entry, as it tests the string after its
    // lookups.
    if (setup.loadedObject != 0) {
        setup.direct = DirectObject::Load(setup.modulePath, setup.minimalHost, error);
    }
    int status = 1;
    if (setup.direct) {
        Register();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    } else {
        std::fprintf(stderr, "call_paths_bench: %s: %s\n", setup.modulePath.c_str(), error.c_str());
    }
    // Both module objects are taken down before Finish is asked for violations, so that what they
    // do while closing is covered as well. A breach sets the status to 2 even if the benchmarks
    // ran through.
    setup.direct.reset();
    if (setup.loaded) {
        setup.loaded->DropObject(setup.loadedObject);
        setup.loaded.reset();
    }
    for (const std::string& violation : setup.strictHost.Finish()) {
        std::fprintf(stderr, "call_paths_bench: host contract breach: %s\n", violation.c_str());
        status = 2;
    }
    close(setup.fd);
    unlink(setup.filePath.c_str());
    return status;
}

}  // namespace
}  // namespace ferrodex::bench

int main(int argc, char** argv) {
    return ferrodex::bench::Main(argc, argv);
}
