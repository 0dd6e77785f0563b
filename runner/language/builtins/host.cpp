// Files and the host: what the message window offers of the host around a
// movie.
#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {

std::span<const BuiltinRow> HostRows() {
    return {};
}

}  // namespace ferrodex::runner::builtins
