// Placeholder until the byte-string methods land: they set no answer yet.
#include "lingo/handlers.h"

namespace ferrodex::lingo {
void HandleReadBytes(LingoCall&) {}
void HandleWriteBytes(LingoCall&) {}
void HandleSetLimit(LingoCall&) {}
}  // namespace ferrodex::lingo
