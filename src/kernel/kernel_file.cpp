// The table the file layer calls through, swappable for tests.
#include "kernel/kernel_file.h"

namespace ferrodex::kernel {

namespace detail {
const KernelFileCalls* activeKernelCalls = nullptr;
}  // namespace detail

void SetKernel(const KernelFileCalls* calls) {
    detail::activeKernelCalls = calls;
}

}  // namespace ferrodex::kernel
