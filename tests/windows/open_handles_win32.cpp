// The open-descriptor count of support/child_process.h on Windows: the file
// handles (disk files, devices, pipes) this process holds, not its other
// kernel objects, which the threads library makes on first use.
// GetProcessHandleCount answers 0 under Wine, so handle values are probed:
// kernel handles are multiples of 4, and a test process holds far fewer than
// kProbedHandles. The forked-children helpers of that header have no
// Windows counterpart.
#include <windows.h>

#include <cstdint>

#include "support/child_process.h"

namespace ferrodex::testing {
namespace {
constexpr std::uintptr_t kProbedHandles = 4096;
}  // namespace

int OpenDescriptorCount() {
    int count = 0;
    for (std::uintptr_t value = 4; value <= 4 * kProbedHandles; value += 4) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (::GetHandleInformation(handle, &flags) != 0 &&
            ::GetFileType(handle) != FILE_TYPE_UNKNOWN) {
            ++count;
        }
    }
    return count;
}

}  // namespace ferrodex::testing
