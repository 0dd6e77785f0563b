// The handlers that Call dispatches to, by group. A shared handler tells its
// method numbers apart through LingoCall::methodNumber.
#pragma once

#include "lingo/lingo_call.h"

namespace ferrodex::lingo {

using MethodHandler = void (*)(LingoCall& call);

// Open, close, position and size.
void HandleOpenFile(LingoCall& call);
void HandleGetFileSize(LingoCall& call);
void HandleSetFileSize(LingoCall& call);
void HandleGetFilePosition(LingoCall& call);
void HandleSetFilePosition(LingoCall& call);
void HandleCloseFile(LingoCall& call);

// Byte strings and the 64000-byte limit.
void HandleReadBytes(LingoCall& call);
void HandleWriteBytes(LingoCall& call);
void HandleSetLimit(LingoCall& call);  // 8 and 9

// Numbers and byte order.
void HandleWriteChar(LingoCall& call);
void HandleReadChar(LingoCall& call);         // 11 and 12
void HandleUseWinByteOrder(LingoCall& call);  // 13 and 15
void HandleUseMacByteOrder(LingoCall& call);
void HandleWriteShort(LingoCall& call);
void HandleReadShort(LingoCall& call);  // 17 and 18
void HandleWriteSignedLong(LingoCall& call);
void HandleWriteUnsignedLong(LingoCall& call);
void HandleReadSignedLong(LingoCall& call);
void HandleReadUnsignedLong(LingoCall& call);
void HandleWriteFloat(LingoCall& call);
void HandleReadFloat(LingoCall& call);
void HandleWriteFloat32(LingoCall& call);
void HandleReadFloat32(LingoCall& call);

// Global handlers: time stamps and deletion.
void HandleGetFileTime(LingoCall& call);  // 28 and 30
void HandleSetFileTime(LingoCall& call);  // 29 and 31
void HandleDeleteFile(LingoCall& call);

}  // namespace ferrodex::lingo
