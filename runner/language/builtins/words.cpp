// The statements and keywords of the language, for help.
#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {

std::span<const WordRow> WordRows() {
    return {};
}

}  // namespace ferrodex::runner::builtins
