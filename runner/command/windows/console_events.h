// The console's Ctrl-C, told to the line reader: the console ends a read
// that Ctrl-C breaks off as the end of input, and runs the handler on a
// thread of its own, maybe later.
#pragma once

namespace ferrodex::runner {

// After a read came back empty: whether it was Ctrl-C, waiting a little for
// the console's thread to say so.
bool InterruptedRead();

}  // namespace ferrodex::runner
