// What the interpreter needs of a loaded Xtra: its published methods and
// calls through the host. The command binds this to the module loader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/strict_host.h"

namespace ferrodex::runner {

// One declaration line of the published method table.
struct MethodEntry {
    std::string name;      // as published, e.g. "openFile"
    std::int32_t number;   // the line's place, counted from 0
    bool isGlobal;         // "* name ..." lines take no object
    std::size_t argCount;  // declared arguments, the object not counted
    bool optionalArgs;     // the line ends with "*": any number may follow
};

class XtraBinding {
public:
    virtual ~XtraBinding() = default;

    // The Xtra's name for Lingo, from the table's "xtra NAME" line.
    virtual const std::string& LingoName() const = 0;
    // The method of that name, ignoring ASCII case, or null. The entry
    // stays put while the binding lives: calls are bound to it once.
    virtual const MethodEntry* FindMethod(std::string_view name) const = 0;
    // Every published method, in table order.
    virtual std::span<const MethodEntry> Methods() const = 0;

    // A new Xtra instance (its "new" already called), or 0 with a reason.
    virtual std::uint32_t NewObject(std::string& error) = 0;
    // `args` are the script's arguments after the object; the binding passes
    // the object first and pads with void to the declared count. The bytes
    // of the strings in `args` may be lent to the call rather than copied:
    // each is back in its value, unchanged, when the call returns.
    virtual host::Value CallMethod(std::uint32_t object, std::int32_t number,
                                   std::span<host::Value> args) = 0;
    virtual host::Value CallGlobal(std::int32_t number, std::span<host::Value> args) = 0;

    // The same calls in two halves, for a caller that makes the module's own
    // call in its frame (every frame live while the module waits in a system
    // call costs a mispredicted return after it). kReady: the caller runs
    // call.call(call.target, &call.record) and hands its code to EndCall,
    // which answers as CallMethod would. kRefused: there is nothing to call
    // (a breach is on record) and the answer is VOID. kWhole: the binding
    // has no halves, and CallMethod or CallGlobal makes the whole call.
    enum class CallStart { kReady, kRefused, kWhole };
    virtual CallStart BeginMethod(host::StrictHost::PreparedCall& /*call*/,
                                  std::uint32_t /*object*/, std::int32_t /*number*/,
                                  std::span<host::Value> /*args*/) {
        return CallStart::kWhole;
    }
    virtual CallStart BeginGlobal(host::StrictHost::PreparedCall& /*call*/, std::int32_t /*number*/,
                                  std::span<host::Value> /*args*/) {
        return CallStart::kWhole;
    }
    virtual host::Value EndCall(host::StrictHost::PreparedCall& /*call*/, MoaError /*code*/) {
        return host::Void{};
    }

    virtual void DropObject(std::uint32_t object) = 0;

    // Breaches of the host contract since the last call, then cleared.
    virtual std::vector<std::string> TakeViolations() = 0;
    // Whether TakeViolations has any to answer (true: it may).
    virtual bool HasViolations() const { return true; }
    // Ends the session once every object is dropped: checks that the module
    // may be unloaded, unloads it, and answers every breach left.
    virtual std::vector<std::string> Finish() = 0;
};

}  // namespace ferrodex::runner
