// Makes chosen kernel file calls fail. While a KernelFaults lives, the file
// layer calls through a table that forwards to the platform's calls and
// answers -1 for the calls marked to fail. A failed close still closes the
// descriptor, so that tests leak nothing.
#pragma once

#include <array>
#include <cstdint>

#include "kernel/kernel_file.h"

namespace ferrodex::testing {

enum class KernelCall { kOpen, kCreate, kRead, kWrite, kSeek, kWriteShort, kClose };
inline constexpr std::size_t kKernelCallKinds = 7;

class KernelFaults {
public:
    KernelFaults() {
        active_ = this;
        kernel::SetKernel(&kTable);
    }
    ~KernelFaults() {
        kernel::SetKernel(nullptr);
        active_ = nullptr;
    }
    KernelFaults(const KernelFaults&) = delete;
    KernelFaults& operator=(const KernelFaults&) = delete;

    // Fails `times` calls of one kind after `skip` that succeed (times < 0:
    // every call from then on).
    void Fail(KernelCall call, int skip = 0, int times = 1) {
        auto& rule = rules_[Index(call)];
        rule.skip = skip;
        rule.times = times;
    }
    // Fails the nth kernel call of any kind, counted from 1 from now on.
    void FailNth(int n) {
        nth_ = n;
        seen_ = 0;
    }
    // Calls of one kind since construction.
    int Count(KernelCall call) const { return counts_[Index(call)]; }
    int Total() const {
        int total = 0;
        for (int count : counts_) {
            total += count;
        }
        return total;
    }
    // Seeks from one origin (kSeekBegin, kSeekCurrent, kSeekEnd).
    int SeeksFrom(int origin) const {
        return origin >= 0 && origin < 3 ? seeks_[static_cast<std::size_t>(origin)] : 0;
    }
    // The calls that reach the operating system on the POSIX kernel: every
    // call but the seeks from the start or the position, which it answers
    // from the handle's own position.
    int SystemCalls() const {
        return Total() - SeeksFrom(kernel::kSeekBegin) - SeeksFrom(kernel::kSeekCurrent);
    }
    // Whether any call has been made to fail so far.
    bool Fired() const { return fired_; }

private:
    struct Rule {
        int skip = 0;
        int times = 0;
    };

    static std::size_t Index(KernelCall call) { return static_cast<std::size_t>(call); }

    // Counts the call and tells whether it must fail.
    static bool ShouldFail(KernelCall call) {
        KernelFaults& self = *active_;
        ++self.counts_[Index(call)];
        bool fail = false;
        if (self.nth_ > 0 && ++self.seen_ == self.nth_) {
            fail = true;
        }
        Rule& rule = self.rules_[Index(call)];
        if (rule.times != 0) {
            if (rule.skip > 0) {
                --rule.skip;
            } else {
                fail = true;
                if (rule.times > 0) {
                    --rule.times;
                }
            }
        }
        self.fired_ = self.fired_ || fail;
        return fail;
    }

    static const kernel::KernelFileCalls& Real() { return kernel::PlatformKernel(); }

    static kernel::HFile Open(const char* name, int mode) {
        return ShouldFail(KernelCall::kOpen) ? kernel::kFileError : Real()._lopen(name, mode);
    }
    static kernel::HFile Create(const char* name, int attribute) {
        return ShouldFail(KernelCall::kCreate) ? kernel::kFileError
                                               : Real()._lcreat(name, attribute);
    }
    static std::int32_t Read(kernel::HFile file, void* buffer, std::int32_t count) {
        return ShouldFail(KernelCall::kRead) ? -1 : Real()._hread(file, buffer, count);
    }
    static std::int32_t Write(kernel::HFile file, const void* buffer, std::int32_t count) {
        return ShouldFail(KernelCall::kWrite) ? -1 : Real()._hwrite(file, buffer, count);
    }
    static std::int32_t Seek(kernel::HFile file, std::int32_t offset, int origin) {
        if (origin >= 0 && origin < 3) {
            ++active_->seeks_[static_cast<std::size_t>(origin)];
        }
        return ShouldFail(KernelCall::kSeek) ? -1 : Real()._llseek(file, offset, origin);
    }
    static std::int32_t WriteShort(kernel::HFile file, const void* buffer, std::uint16_t count) {
        return ShouldFail(KernelCall::kWriteShort) ? -1 : Real()._lwrite(file, buffer, count);
    }
    static kernel::HFile Close(kernel::HFile file) {
        const bool fail = ShouldFail(KernelCall::kClose);
        const kernel::HFile result = Real()._lclose(file);
        return fail ? kernel::kFileError : result;
    }

    static constexpr kernel::KernelFileCalls kTable = {Open, Create,     Read, Write,
                                                       Seek, WriteShort, Close};
    static inline KernelFaults* active_ = nullptr;

    std::array<Rule, kKernelCallKinds> rules_{};
    std::array<int, kKernelCallKinds> counts_{};
    std::array<int, 3> seeks_{};
    int nth_ = 0;
    int seen_ = 0;
    bool fired_ = false;
};

}  // namespace ferrodex::testing
