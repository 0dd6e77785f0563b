// Placeholder until the global handlers land: they set no answer yet.
#include "lingo/handlers.h"

namespace ferrodex::lingo {
void HandleGetFileTime(LingoCall&) {}
void HandleSetFileTime(LingoCall&) {}
void HandleDeleteFile(LingoCall&) {}
}  // namespace ferrodex::lingo
