// A module tried in a child process before this one loads it: the system
// loader trusts the file's relocations and runs its constructors, and the
// module's registration runs its code, so one changed byte can fault or
// hang anywhere in them. The child takes that, and the parent tells it as a
// reason. A module whose bytes already passed in this process is not tried
// again, so that one process loading it many times pays once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/module_library.h"
#include "posix/elf_image.h"

namespace ferrodex::host {
namespace {

// Loading takes milliseconds; sanitizers and valgrind make it seconds.
constexpr std::chrono::seconds kTrialTime{10};
// What the child says on its way down: the loader's or the C library's last words.
constexpr std::size_t kMaxWords = 4096;
constexpr char kDone = '\0';
// The child's status when the module ended it from inside the trial.
constexpr int kLeftEarly = 125;

std::mutex gProvenLock;
std::string gProven;  // the bytes of the module that last passed its trial

// Set in the child once the trial has returned.
bool gTrialReturned = false;

// Registered in the child before the trial, so it runs after every exit
// handler the trial left (the module's static destructors, and one left
// behind by a module that was unloaded) and before this program's own.
void EndTrial() {
    if (gTrialReturned) {
        // The mark of a trial that ran to its end, which no loader message
        // holds: all there is to go by where the parent gets no status.
        const char done = kDone;
        const ssize_t ignored = ::write(STDERR_FILENO, &done, 1);
        (void)ignored;
    }
    ::_exit(gTrialReturned ? 0 : kLeftEarly);
}

[[noreturn]] void RunChild(int wordsOut, const std::function<void()>& trial) {
    // A fault must end the child as the signal it is, not in a handler the
    // parent installed (a sanitizer's), and leave no core behind.
    for (const int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
        ::signal(number, SIG_DFL);
    }
    const struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(wordsOut, STDERR_FILENO);
    ::dup2(wordsOut, STDOUT_FILENO);
    ::close(wordsOut);
    if (std::atexit(EndTrial) != 0) {
        ::_exit(kLeftEarly);
    }
    try {
        trial();
    } catch (...) {
        // An exception is the same in the parent's own load: it tells it there.
    }
    gTrialReturned = true;
    // The process ends as this one will, running what the module left to run.
    std::exit(0);
}

// Reads what the child writes until it closes its end or the time is up,
// keeping the first words and the last byte. False on time-out.
bool ReadWords(int wordsIn, std::string& words, char& last) {
    const auto deadline = std::chrono::steady_clock::now() + kTrialTime;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{wordsIn, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0;  // a failed poll: the wait below tells the end
        }
        char chunk[512];
        const ssize_t got = ::read(wordsIn, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return true;
        }
        if (words.size() < kMaxWords) {
            words.append(chunk, static_cast<std::size_t>(got));
        }
        last = chunk[got - 1];
    }
}

// The last line the child wrote, if any, as ": line".
std::string LastWords(std::string words) {
    while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) {
        words.pop_back();
    }
    const std::size_t start = words.rfind('\n');
    words = start == std::string::npos ? words : words.substr(start + 1);
    return words.empty() ? "" : ": " + words.substr(0, 300);
}

}  // namespace

bool TryLoadApart(const std::string& path, const std::function<void()>& trial, std::string& error) {
    std::string bytes;
    std::string why;
    if (!posix::ReadModuleFile(path, bytes, why)) {
        return true;  // the load itself refuses it, with this reason
    }
    {
        const std::lock_guard<std::mutex> lock(gProvenLock);
        if (!gProven.empty() && bytes == gProven) {
            return true;
        }
    }
    int words[2];
    if (::pipe2(words, O_CLOEXEC) != 0) {
        error = path + ": cannot try it in a child process: " + std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(words[0]);
        RunChild(words[1], trial);
    }
    const int forkErrno = errno;
    ::close(words[1]);
    if (child < 0) {
        ::close(words[0]);
        error = path + ": cannot try it in a child process: " + std::strerror(forkErrno);
        return false;
    }
    std::string said;
    char last = 'x';
    const bool ended = ReadWords(words[0], said, last);
    ::close(words[0]);
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (!ended) {
        error = path + ": loading it did not end within " + std::to_string(kTrialTime.count()) +
                " seconds";
        return false;
    }
    if (!said.empty() && said.back() == kDone) {
        said.pop_back();
    }
    const bool finished =
        last == kDone && (waited != child || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    if (finished) {
        const std::lock_guard<std::mutex> lock(gProvenLock);
        gProven = std::move(bytes);
        return true;
    }
    if (waited == child && WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        const char* name = ::strsignal(number);
        error = path + ": loading it ended in signal " + std::to_string(number) + " (" +
                (name != nullptr ? name : "unknown") + ")" + LastWords(said);
        return false;
    }
    if (waited == child && WIFEXITED(status)) {
        error = path + ": loading it ended the process with status " +
                std::to_string(WEXITSTATUS(status)) + LastWords(said);
        return false;
    }
    error = path + ": loading it ended the process before its end" + LastWords(said);
    return false;
}

// The trial apart sees every crash first: nothing is left to guard here.
void SetLoadCrashReport(void (*)(const char*)) {}

LoadGuard::LoadGuard(const std::string&) {}

LoadGuard::~LoadGuard() = default;

}  // namespace ferrodex::host
