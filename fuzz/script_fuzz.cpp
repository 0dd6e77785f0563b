// Scripts run as the ferrodex command runs them: lexer, parser and
// interpreter over the loaded module and the strict host. Every script must
// end (each gets a slice of CPU time, after which it is interrupted as Ctrl-C
// would), report its errors as script errors, and leave no host contract
// breach. File names are kept inside a scratch folder.
//
// Input: the script text.
#include <dlfcn.h>
#include <sys/time.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/confined_name.h"
#include "host/strict_host.h"
#include "runner/language/interpreter.h"
#include "runner/language/loaded_binding.h"
#include "runner/language/session.h"
#include "runner/language/xtra_binding.h"

namespace ferrodex::fuzz {
namespace {

constexpr long kSliceMicroseconds = 50'000;

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnSlice(int) {
    gInterrupted = 1;
}

// Arms a one-shot timer of process CPU time, which libFuzzer leaves alone.
void ArmSlice(long microseconds) {
    itimerval timer{};
    timer.it_value.tv_usec = microseconds;
    setitimer(ITIMER_PROF, &timer, nullptr);
}

std::filesystem::path* gScratch = nullptr;

// The binding of the command, with every file name argument kept inside the
// scratch folder.
class ConfinedBinding : public runner::XtraBinding {
public:
    explicit ConfinedBinding(runner::XtraBinding& inner) : inner_(inner) {}

    const std::string& LingoName() const override { return inner_.LingoName(); }
    const runner::MethodEntry* FindMethod(std::string_view name) const override {
        return inner_.FindMethod(name);
    }
    std::span<const runner::MethodEntry> Methods() const override { return inner_.Methods(); }
    std::uint32_t NewObject(std::string& error) override { return inner_.NewObject(error); }
    host::Value CallMethod(std::uint32_t object, std::int32_t number,
                           std::span<host::Value> args) override {
        constexpr std::int32_t kOpenFile = 1;  // its name is the second argument
        if (number != kOpenFile) {
            return inner_.CallMethod(object, number, args);
        }
        std::vector<host::Value> confined = Confined(args, 1);
        return inner_.CallMethod(object, number, confined);
    }
    host::Value CallGlobal(std::int32_t number, std::span<host::Value> args) override {
        std::vector<host::Value> confined = Confined(args, 0);
        return inner_.CallGlobal(number, confined);
    }
    void DropObject(std::uint32_t object) override { inner_.DropObject(object); }
    std::vector<std::string> TakeViolations() override { return inner_.TakeViolations(); }
    std::vector<std::string> Finish() override { return inner_.Finish(); }

private:
    static std::vector<host::Value> Confined(std::span<const host::Value> given, std::size_t slot) {
        std::vector<host::Value> args(given.begin(), given.end());
        if (slot < args.size()) {
            if (auto* name = std::get_if<std::string>(&args[slot])) {
                *name = ConfinedName(*gScratch, *name);
            }
        }
        return args;
    }

    runner::XtraBinding& inner_;
};

void EmptyScratch() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(*gScratch, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace
}  // namespace ferrodex::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace ferrodex::fuzz;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ferrodex-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("script_fuzz: scratch folder");
        std::abort();
    }
    gScratch = new std::filesystem::path(pattern);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*gScratch, ignored);
    });
    // Held for the whole run: each input's loader opens and closes the module,
    // and libFuzzer's counters in it must stay mapped.
    if (dlopen(FERRODEX_FUZZ_MODULE, RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::fprintf(stderr, "script_fuzz: %s\n", dlerror());
        std::abort();
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnSlice;
    sigaction(SIGPROF, &action, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrodex;
    fuzz::EmptyScratch();
    host::StrictHost host(host::HostChecks::kFull);
    std::string error;
    std::unique_ptr<runner::LoadedBinding> loaded =
        runner::LoadedBinding::Load(FERRODEX_FUZZ_MODULE, host, error);
    if (!loaded) {
        std::fprintf(stderr, "script_fuzz: cannot load %s: %s\n", FERRODEX_FUZZ_MODULE,
                     error.c_str());
        std::abort();
    }
    fuzz::ConfinedBinding binding(*loaded);
    std::ostream discarded(nullptr);
    std::ostringstream messages;
    int status = runner::kStatusOk;
    {
        runner::Interpreter interpreter(discarded, &binding, nullptr, &fuzz::gInterrupted);
        runner::Session session(interpreter, &binding, discarded, messages);
        fuzz::gInterrupted = 0;
        fuzz::ArmSlice(fuzz::kSliceMicroseconds);
        status =
            session.RunText("fuzz", std::string_view(reinterpret_cast<const char*>(data), size));
        fuzz::ArmSlice(0);
        status = std::max(status, session.Close());
    }
    if (status == runner::kStatusBreach) {
        std::fprintf(stderr, "%s", messages.str().c_str());
        std::abort();
    }
    return 0;
}
