// One Lingo object made through the strict host, called as a script would
// call it. It reaches Call through a plain interface object of its own, so
// it does not depend on the Xtra's interface objects.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/strict_host.h"
#include "lingo/clingo.h"
#include "moa/host_contract.h"

namespace ferrodex::testing {

// The number of argument values that method's declaration line declares,
// counting `me` for the object methods (0 to 27).
std::size_t DeclaredArgCount(std::int32_t method);

class LingoObject {
public:
    // Allocates the instance from `host` and creates the object in it; the
    // answer of the create is createCode().
    explicit LingoObject(host::StrictHost& host) : LingoObject(host, std::nullopt) {}
    // As above, but first fills every byte after the header with `fill`, as
    // a host that hands over memory it has not cleared.
    LingoObject(host::StrictHost& host, std::optional<std::uint8_t> fill);
    // Destroys the object when its create succeeded, then frees the instance.
    ~LingoObject();
    LingoObject(const LingoObject&) = delete;
    LingoObject& operator=(const LingoObject&) = delete;

    // One call: object methods get the object as argument 0 before `args`;
    // missing declared arguments arrive as void.
    host::Value Call(std::int32_t method, std::vector<host::Value> args = {});

    lingo::CLingo& object() { return *reinterpret_cast<lingo::CLingo*>(instance_); }
    MoaError createCode() const { return createCode_; }
    InterfaceObject* drxLingo() { return &drxLingo_; }

private:
    host::StrictHost& host_;
    InstanceHeader* instance_;
    InterfaceObject drxLingo_;
    MoaError createCode_;
};

}  // namespace ferrodex::testing
