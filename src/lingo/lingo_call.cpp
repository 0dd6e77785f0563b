// Argument fetches and answer steps. Each fetch hands the host a local copy
// of the argument, never the host's own array element.
#include "lingo/lingo_call.h"

namespace ferrodex::lingo {

// Fetches reduce the host's code to true or false, so the handler picks the error text itself. The
// answer steps write into the record's result and pass the host's code back.
bool LingoCall::GetInteger(int index, std::int32_t& out) {
    HostValue local = Arg(index);
    return values().methods->hostGetInteger(&values(), &local, &out) == kMoaOk;
}

bool LingoCall::GetFloat(int index, double& out) {
    HostValue local = Arg(index);
    return values().methods->hostGetFloat(&values(), &local, &out) == kMoaOk;
}

bool LingoCall::GetString(int index, char* buffer, std::int32_t bufferSize) {
    HostValue local = Arg(index);
    // bufferSize counts the zero byte: a buffer of 256 takes a name of 255 characters.
    return values().methods->hostGetString(&values(), &local, buffer, bufferSize) == kMoaOk;
}

MoaError LingoCall::SetResultString(const char* text) {
    return values().methods->hostMakeString(&values(), text, &record_.result);
}

MoaError LingoCall::SetResultSymbol(const char* name) {
    std::int32_t symbol = 0;
    const MoaError code = values().methods->hostStringToSymbol(&values(), name, &symbol);
    // A symbol needs two host calls, name to number and number to value; stopping here keeps the
    // initial 0 from being answered as a symbol.
    if (code != kMoaOk) {
        return code;
    }
    return values().methods->hostMakeSymbol(&values(), symbol, &record_.result);
}

MoaError LingoCall::SetResultInteger(std::int32_t number) {
    return values().methods->hostMakeInteger(&values(), number, &record_.result);
}

MoaError LingoCall::SetResultFloat(double number) {
    return values().methods->hostMakeFloat(&values(), number, &record_.result);
}

}  // namespace ferrodex::lingo
