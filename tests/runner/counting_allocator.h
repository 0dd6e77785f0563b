// The test program's operator new counts every allocation and its bytes,
// and the most bytes held at once.
#pragma once

#include <cstddef>

namespace ferrodex::runner {

std::size_t AllocationCount();
std::size_t AllocatedBytes();
// Starts a new peak from what is held now; answers what is held now.
std::size_t StartPeak();
std::size_t PeakLiveBytes();

}  // namespace ferrodex::runner
