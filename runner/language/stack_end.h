// The lowest address the calling thread's stack may reach, from the
// platform (posix/ or windows/); null when it cannot tell.
#pragma once

namespace ferrodex::runner {

const char* LowestStackAddress();

}  // namespace ferrodex::runner
