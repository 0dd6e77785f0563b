// One way to make the Xtra's operating-system seams fail: a scoped guard
// that swaps a single entry of a seam's table (the kernel's file calls, the
// DOS services, and the native files under each) for one that counts, watches
// and fails its calls, and puts the table it found back when it goes.
//
//   ScopedFault<&kernel::KernelFileCalls::_hread> read;
//   read.Fail();            // the next call fails
//   read.Fail(2, -1);       // every call after two that succeed
//   read.calls();           // calls seen
//
// A failing entry answers the seam's failure value (-1, false, the failed
// result) without reaching the system, except the close entries, which close
// first and then answer failure, so that a test leaks nothing.
//
// FaultSweep fails the nth call of every entry under a guard, counted
// together: SQLite's way of reaching every failure path of a scenario.
#pragma once

#include <cstdlib>
#include <functional>
#include <type_traits>

#include "dos/dos_services.h"
#include "dos/native_dos.h"
#include "kernel/kernel_file.h"
#include "kernel/native_file.h"

namespace ferrodex::testing {

// How a seam's active table is found and replaced.
template <typename Table>
struct Seam;

template <>
struct Seam<kernel::KernelFileCalls> {
    static const kernel::KernelFileCalls& Active() { return kernel::Kernel(); }
    static void Install(const kernel::KernelFileCalls* table) { kernel::SetKernel(table); }
};

template <>
struct Seam<kernel::NativeFileCalls> {
    static const kernel::NativeFileCalls& Active() { return kernel::NativeFiles(); }
    static void Install(const kernel::NativeFileCalls* table) { kernel::SetNativeFiles(table); }
};

template <>
struct Seam<dos::NativeDosCalls> {
    static const dos::NativeDosCalls& Active() { return dos::NativeDos(); }
    static void Install(const dos::NativeDosCalls* table) { dos::SetNativeDos(table); }
};

template <>
struct Seam<dos::DosServices> {
    static const dos::DosServices& Active() { return dos::Dos(); }
    static void Install(const dos::DosServices* table) { dos::SetDos(table); }
};

// Entries that end what they were given even when they fail.
template <auto Entry>
inline constexpr bool kClosesAnyway = false;
template <>
inline constexpr bool kClosesAnyway<&kernel::KernelFileCalls::_lclose> = true;
template <>
inline constexpr bool kClosesAnyway<&kernel::NativeFileCalls::close> = true;
template <>
inline constexpr bool kClosesAnyway<&dos::DosServices::osClose> = true;
template <>
inline constexpr bool kClosesAnyway<&dos::NativeDosCalls::close> = true;

// What a failing call answers.
template <typename Result>
constexpr Result FailureValue() {
    if constexpr (std::is_same_v<Result, bool>) {
        return false;
    } else if constexpr (std::is_enum_v<Result>) {
        return Result::kFailed;
    } else {
        return static_cast<Result>(-1);
    }
}

// The nth call under any guard fails, counted from 1 since Arm.
class FaultSweep {
public:
    static void Arm(int nth) {
        nth_ = nth;
        seen_ = 0;
        fired_ = false;
    }
    static void Disarm() { nth_ = 0; }
    static bool Fired() { return fired_; }
    // Counts one call; true when it is the one to fail.
    static bool Strikes() {
        if (nth_ <= 0) {
            return false;
        }
        if (++seen_ == nth_) {
            fired_ = true;
            return true;
        }
        return false;
    }

private:
    static inline int nth_ = 0;
    static inline int seen_ = 0;
    static inline bool fired_ = false;
};

template <auto Entry, typename = decltype(Entry)>
class ScopedFault;

template <auto Entry, typename Table, typename Result, typename... Args>
class ScopedFault<Entry, Result (*Table::*)(Args...)> {
public:
    ScopedFault() : previous_(&Seam<Table>::Active()), table_(*previous_) {
        if (active_ != nullptr) {
            std::abort();  // one guard per entry at a time
        }
        active_ = this;
        table_.*Entry = &Injected;
        Seam<Table>::Install(&table_);
    }
    ~ScopedFault() {
        Seam<Table>::Install(previous_);
        active_ = nullptr;
    }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

    // Fails `times` calls after `skip` that succeed (times < 0: every call
    // from then on).
    void Fail(int skip = 0, int times = 1) {
        skip_ = skip;
        times_ = times;
    }
    // Every call answers `answer` without reaching the system.
    void Answer(Result answer) {
        answer_ = answer;
        answering_ = true;
    }
    // Called after each call with its answer and arguments.
    void Watch(std::function<void(Result, Args...)> watcher) { watcher_ = std::move(watcher); }

    int calls() const { return calls_; }
    int failures() const { return failures_; }
    bool fired() const { return failures_ > 0; }

private:
    bool ShouldFail() {
        bool fail = FaultSweep::Strikes();
        if (times_ != 0) {
            if (skip_ > 0) {
                --skip_;
            } else {
                fail = true;
                if (times_ > 0) {
                    --times_;
                }
            }
        }
        return fail;
    }

    static Result Injected(Args... args) {
        ScopedFault& self = *active_;
        ++self.calls_;
        Result result;
        if (self.answering_) {
            result = self.answer_;
        } else if (self.ShouldFail()) {
            ++self.failures_;
            if constexpr (kClosesAnyway<Entry>) {
                (self.previous_->*Entry)(args...);
            }
            result = FailureValue<Result>();
        } else {
            result = (self.previous_->*Entry)(args...);
        }
        if (self.watcher_) {
            self.watcher_(result, args...);
        }
        return result;
    }

    static inline ScopedFault* active_ = nullptr;

    const Table* previous_;
    Table table_;
    int skip_ = 0;
    int times_ = 0;
    bool answering_ = false;
    Result answer_{};
    int calls_ = 0;
    int failures_ = 0;
    std::function<void(Result, Args...)> watcher_;
};

// Every entry of the kernel's file calls under a guard.
class KernelCallGuards {
public:
    ScopedFault<&kernel::KernelFileCalls::_lopen> open;
    ScopedFault<&kernel::KernelFileCalls::_lcreat> create;
    ScopedFault<&kernel::KernelFileCalls::_hread> read;
    ScopedFault<&kernel::KernelFileCalls::_hwrite> write;
    ScopedFault<&kernel::KernelFileCalls::_llseek> seek;
    ScopedFault<&kernel::KernelFileCalls::_lwrite> writeShort;
    ScopedFault<&kernel::KernelFileCalls::_lclose> close;

    // Calls through the kernel's guards.
    int KernelCalls() const {
        return open.calls() + create.calls() + read.calls() + write.calls() + seek.calls() +
               writeShort.calls() + close.calls();
    }
    // Whether any of them has made a call fail.
    bool KernelFired() const {
        return open.fired() || create.fired() || read.fired() || write.fired() || seek.fired() ||
               writeShort.fired() || close.fired();
    }
};

// Every entry of the kernel's file calls and the DOS services under a guard,
// so that a FaultSweep reaches all of them.
class SeamGuards : public KernelCallGuards {
public:
    ScopedFault<&dos::DosServices::osOpen> dosOpen;
    ScopedFault<&dos::DosServices::osGetStamp> dosGetStamp;
    ScopedFault<&dos::DosServices::osSetStamp> dosSetStamp;
    ScopedFault<&dos::DosServices::osClose> dosClose;
    ScopedFault<&dos::DosServices::osRemove> dosRemove;

    // Calls through every guard.
    int Calls() const {
        return KernelCalls() + dosOpen.calls() + dosGetStamp.calls() + dosSetStamp.calls() +
               dosClose.calls() + dosRemove.calls();
    }
};

// Every entry of the native files beneath the kernel's and the DOS tables,
// so that a FaultSweep reaches the portable halves' handling of each.
class NativeGuards {
public:
    ScopedFault<&kernel::NativeFileCalls::open> open;
    ScopedFault<&kernel::NativeFileCalls::create> create;
    ScopedFault<&kernel::NativeFileCalls::readAt> read;
    ScopedFault<&kernel::NativeFileCalls::writeAt> write;
    ScopedFault<&kernel::NativeFileCalls::size> size;
    ScopedFault<&kernel::NativeFileCalls::resize> resize;
    ScopedFault<&kernel::NativeFileCalls::close> close;
    ScopedFault<&dos::NativeDosCalls::open> dosOpen;
    ScopedFault<&dos::NativeDosCalls::getStamp> dosGetStamp;
    ScopedFault<&dos::NativeDosCalls::setStamp> dosSetStamp;
    ScopedFault<&dos::NativeDosCalls::close> dosClose;
    ScopedFault<&dos::NativeDosCalls::remove> dosRemove;

    int Calls() const {
        return open.calls() + create.calls() + read.calls() + write.calls() + size.calls() +
               resize.calls() + close.calls() + dosOpen.calls() + dosGetStamp.calls() +
               dosSetStamp.calls() + dosClose.calls() + dosRemove.calls();
    }
};

}  // namespace ferrodex::testing
