// What the walks over script values share (value.cpp, value_forms.cpp):
// the interrupt they look at and a visitor helper.
#pragma once

#include <csignal>

#include "runner/language/value.h"

namespace ferrodex::runner::walk {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The interrupt the walks of this thread look at (see WalkInterrupt).
extern thread_local const volatile std::sig_atomic_t* gInterrupt;

inline void Tick() {
    if (gInterrupt != nullptr && *gInterrupt != 0) [[unlikely]] {
        throw WalkStopped("interrupted");
    }
}

}  // namespace ferrodex::runner::walk
