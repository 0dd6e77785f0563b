// Forked children for tests, reporting through a pipe.
#include "support/child_process.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace ferrodex::testing {
namespace {

// Runs test code in forked children and brings their findings back as text through pipes. InChild
// runs one body to its end, while Partner keeps a child in lockstep with the parent, one byte each
// way per step. In both, the parent reads until the pipe closes, then reaps the child and adds a
// line if it ended abnormally. An empty report therefore means that all went well.
void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// The end arrives only once every copy of the write end is closed, so the parent must close its
// own copy before calling this.
std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// False on a closed pipe, which is how a Partner child learns that no more steps will come.
bool ReadByte(int fd) {
    char byte;
    ssize_t n;
    do {
        n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

// The report, plus how the child ended when that was not by itself.
std::string Reaped(int pid, std::string report) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child stopped by its alarm lands here, so a hang shows up as a signal line in the report.
    if (WIFSIGNALED(status)) {
        report += "child ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += "child ended with status " + std::to_string(WEXITSTATUS(status)) + "\n";
    }
    return report;
}

}  // namespace

void ChildReport::Expect(const std::string& what, const host::Value& answer,
                         const host::Value& wanted) {
    if (answer != wanted) {
        text_ +=
            what + ": " + host::Describe(answer) + " instead of " + host::Describe(wanted) + "\n";
    }
}

void ChildReport::Expect(const std::string& what, bool holds) {
    if (!holds) {
        text_ += what + ": does not hold\n";
    }
}

std::string InChild(const std::function<void(ChildReport&)>& body, unsigned watchdogSeconds) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed\n";
    }
    const int pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "fork failed\n";
    }
    // The child leaves through _exit, so exit handlers and buffered output inherited from the
    // parent do not run a second time.
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(watchdogSeconds);
        ChildReport report;
        body(report);
        WriteAll(fds[1], report.text());
        ::_exit(0);
    }
    ::close(fds[1]);
    // Read before reaping: a child whose report overfills the pipe blocks in write until someone
    // reads, and waiting for it first would deadlock.
    std::string report = ReadToEnd(fds[0]);
    ::close(fds[0]);
    return Reaped(pid, std::move(report));
}

Partner::Partner(std::function<void(int step, ChildReport&)> body, int steps) {
    int down[2];
    int up[2];
    if (::pipe(down) != 0) {
        return;
    }
    if (::pipe(up) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        ::alarm(60);
        ChildReport report;
        // Ends after the given number of steps, or sooner when the parent closes its end; either
        // way the report follows.
        for (int step = 0; step < steps && ReadByte(down[0]); ++step) {
            body(step, report);
            WriteAll(up[1], "+");
        }
        WriteAll(up[1], report.text());
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
}

// Reaps a child the test did not finish itself; its report is dropped.
Partner::~Partner() {
    if (pid_ > 0) {
        Finish();
    }
}

void Partner::Step() {
    WriteAll(toChild_, "+");
    // Waits until the child's body has run this step, so what the parent does next comes strictly
    // after it.
    ReadByte(fromChild_);
}

std::string Partner::Finish() {
    if (pid_ <= 0) {
        return "fork failed\n";
    }
    ::close(toChild_);
    std::string report = ReadToEnd(fromChild_);
    ::close(fromChild_);
    const int pid = pid_;
    // Cleared so that the destructor does not close the pipes or wait a second time.
    pid_ = -1;
    return Reaped(pid, std::move(report));
}

int OpenDescriptorCount() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        // Skips the entries "." and "..".
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(folder);
    // With 0, 1 and 2 open, the listing also shows the folder's own 3, so 4 - 1 gives 3.
    return count - 1;  // the folder's own descriptor
}

}  // namespace ferrodex::testing
