// Running part of a test in a forked child, for conditions that must not
// reach the test program itself: lowered resource limits, a watchdog against
// a call that would never return, a second process holding a file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/strict_host.h"

namespace ferrodex::testing {

// What went wrong in a child, one line a failure.
class ChildReport {
public:
    // Notes a failure when the answer is not the one wanted.
    void Expect(const std::string& what, const host::Value& answer, const host::Value& wanted);
    void Expect(const std::string& what, bool holds);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Runs `body` in a forked child and answers its report: empty when every
// check held, else the failures, or how the child ended when it did not end
// by itself (a signal, such as the watchdog's SIGALRM after `watchdogSeconds`
// when a call never returns).
std::string InChild(const std::function<void(ChildReport&)>& body, unsigned watchdogSeconds = 30);

// A forked child that runs `body` while the test goes on, started and
// stopped in steps: the child waits for Step() before each of its steps and
// the test waits for the child to finish that step.
class Partner {
public:
    // Each step gets the step number (0, 1, ...); the child ends after the
    // last one.
    Partner(std::function<void(int step, ChildReport&)> body, int steps);
    ~Partner();
    Partner(const Partner&) = delete;
    Partner& operator=(const Partner&) = delete;

    // Lets the child run its next step and waits until it is done.
    void Step();
    // Waits for the child to end; answers its report as InChild does.
    std::string Finish();

private:
    int toChild_ = -1;
    int fromChild_ = -1;
    int pid_ = -1;
};

// The descriptors this process holds open.
int OpenDescriptorCount();

}  // namespace ferrodex::testing
