// The test program's operator new counts every allocation and its bytes.
#pragma once

#include <cstddef>

namespace ferrodex::runner {

std::size_t AllocationCount();
std::size_t AllocatedBytes();

}  // namespace ferrodex::runner
