// The table the file layer calls through, swappable for tests.
#include "kernel/kernel_file.h"

namespace ferrodex::kernel {
namespace {
const KernelFileCalls* activeCalls = nullptr;
}  // namespace

const KernelFileCalls& Kernel() {
    return activeCalls != nullptr ? *activeCalls : PlatformKernel();
}

void SetKernel(const KernelFileCalls* calls) {
    activeCalls = calls;
}

}  // namespace ferrodex::kernel
