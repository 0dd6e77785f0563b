// The least host that can make calls into a loaded module: blocks in a table,
// the value kinds that the Lingo methods take and answer, and one CLingo
// object reached through its IMoaDrxLingo interface. It checks nothing, so
// that the time measured through it is the module's own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "moa/host_contract.h"

namespace ferrodex::bench {

class MinimalHost {
public:
    MinimalHost();
    ~MinimalHost();
    MinimalHost(const MinimalHost&) = delete;
    MinimalHost& operator=(const MinimalHost&) = delete;

    static HostValue Integer(std::int32_t number);
    HostValue Float(double number);
    // A byte string: any bytes, zero bytes included.
    HostValue String(std::string_view bytes);
    // An object value standing for the called object itself.
    static HostValue Object();

    // What a string value holds, or empty for other kinds.
    std::string_view StringOf(const HostValue& value) const;
    // Gives back what the value holds and leaves it void.
    void Release(HostValue& value);

    struct Interfaces;

private:
    friend class DirectObject;
    std::unique_ptr<Interfaces> interfaces_;
};

// A module loaded with dlopen and one CLingo object made through its
// exported entry points, called through the interface's Call.
class DirectObject {
public:
    // Null and a reason when the module or its CLingo class cannot be had.
    static std::unique_ptr<DirectObject> Load(const std::string& modulePath, MinimalHost& host,
                                              std::string& error);
    ~DirectObject();
    DirectObject(const DirectObject&) = delete;
    DirectObject& operator=(const DirectObject&) = delete;

    // One call of an object method with up to three arguments after the
    // object; the arguments stay the caller's, and so does the answer.
    HostValue Call(std::int32_t method, std::initializer_list<HostValue> args = {});

private:
    DirectObject() = default;

    void* library_ = nullptr;
    InstanceHeader* instance_ = nullptr;
    ClassDestroyFn destroy_ = nullptr;
    InterfaceObject* drxLingo_ = nullptr;
    MoaError (*call_)(InterfaceObject*, CallRecord*) = nullptr;
};

}  // namespace ferrodex::bench
