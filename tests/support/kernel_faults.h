// Makes chosen kernel file calls fail, by kind, and counts them: the seam
// guards of seam_faults.h over every entry of the kernel's table. A failed
// close still closes the handle, so that tests leak nothing.
#pragma once

#include <array>
#include <cstdint>

#include "kernel/kernel_file.h"
#include "support/seam_faults.h"

namespace ferrodex::testing {

enum class KernelCall { kOpen, kCreate, kRead, kWrite, kSeek, kWriteShort, kClose };

class KernelFaults {
public:
    KernelFaults() {
        guards_.seek.Watch([this](std::int32_t, kernel::HFile, std::int32_t, int origin) {
            if (origin >= 0 && origin < 3) {
                ++seeks_[static_cast<std::size_t>(origin)];
            }
        });
    }
    KernelFaults(const KernelFaults&) = delete;
    KernelFaults& operator=(const KernelFaults&) = delete;

    // Fails `times` calls of one kind after `skip` that succeed (times < 0:
    // every call from then on).
    void Fail(KernelCall call, int skip = 0, int times = 1) {
        switch (call) {
            case KernelCall::kOpen:
                return guards_.open.Fail(skip, times);
            case KernelCall::kCreate:
                return guards_.create.Fail(skip, times);
            case KernelCall::kRead:
                return guards_.read.Fail(skip, times);
            case KernelCall::kWrite:
                return guards_.write.Fail(skip, times);
            case KernelCall::kSeek:
                return guards_.seek.Fail(skip, times);
            case KernelCall::kWriteShort:
                return guards_.writeShort.Fail(skip, times);
            case KernelCall::kClose:
                return guards_.close.Fail(skip, times);
        }
    }
    // Calls of one kind since construction.
    int Count(KernelCall call) const {
        switch (call) {
            case KernelCall::kOpen:
                return guards_.open.calls();
            case KernelCall::kCreate:
                return guards_.create.calls();
            case KernelCall::kRead:
                return guards_.read.calls();
            case KernelCall::kWrite:
                return guards_.write.calls();
            case KernelCall::kSeek:
                return guards_.seek.calls();
            case KernelCall::kWriteShort:
                return guards_.writeShort.calls();
            case KernelCall::kClose:
                return guards_.close.calls();
        }
        return 0;
    }
    int Total() const { return guards_.KernelCalls(); }
    // Seeks from one origin (kSeekBegin, kSeekCurrent, kSeekEnd).
    int SeeksFrom(int origin) const {
        return origin >= 0 && origin < 3 ? seeks_[static_cast<std::size_t>(origin)] : 0;
    }
    // The calls that reach the operating system: every call but the seeks
    // from the start or the position, which the handle table answers from
    // the position it keeps.
    int SystemCalls() const {
        return Total() - SeeksFrom(kernel::kSeekBegin) - SeeksFrom(kernel::kSeekCurrent);
    }
    // Whether any call has been made to fail so far.
    bool Fired() const { return guards_.KernelFired(); }

private:
    KernelCallGuards guards_;
    std::array<int, 3> seeks_{};
};

}  // namespace ferrodex::testing
