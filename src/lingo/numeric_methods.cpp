// Placeholder until the numeric methods land: they set no answer yet.
#include "lingo/handlers.h"

namespace ferrodex::lingo {
void HandleWriteChar(LingoCall&) {}
void HandleReadChar(LingoCall&) {}
void HandleUseWinByteOrder(LingoCall&) {}
void HandleUseMacByteOrder(LingoCall&) {}
void HandleWriteShort(LingoCall&) {}
void HandleReadShort(LingoCall&) {}
void HandleWriteSignedLong(LingoCall&) {}
void HandleWriteUnsignedLong(LingoCall&) {}
void HandleReadSignedLong(LingoCall&) {}
void HandleReadUnsignedLong(LingoCall&) {}
void HandleWriteFloat(LingoCall&) {}
void HandleReadFloat(LingoCall&) {}
void HandleWriteFloat32(LingoCall&) {}
void HandleReadFloat32(LingoCall&) {}
}  // namespace ferrodex::lingo
