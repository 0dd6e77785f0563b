// A Lingo object driven through the strict host.
#include "support/lingo_object.h"

#include <cstring>
#include <utility>

#include "lingo/method_rows.h"

namespace ferrodex::testing {

namespace {

MoaError CallThunk(InterfaceObject* self, CallRecord* call) {
    return lingo::Call(self, call);
}

const IMoaDrxLingoMethods kDrxLingoMethods = {nullptr, nullptr, nullptr, &CallThunk};

// The object itself, as the host hands it to the object methods.
constexpr std::uint32_t kObjectId = 1;

bool IsObjectMethod(std::int32_t method) {
    const lingo::MethodRow* row = lingo::FindMethodRow(method);
    return row != nullptr && row->scope == lingo::MethodScope::kObjectMethod;
}

}  // namespace

std::size_t DeclaredArgCount(std::int32_t method) {
    // A number outside the table gets one value, as a call of an unknown
    // method with no arguments would.
    const lingo::MethodRow* row = lingo::FindMethodRow(method);
    return row != nullptr ? row->DeclaredArgCount() : 1;
}

LingoObject::LingoObject(host::StrictHost& host, std::optional<std::uint8_t> fill)
    : host_(host),
      instance_(host.NewInstance(sizeof(lingo::CLingo))),
      drxLingo_{&kDrxLingoMethods, instance_, 1},
      createCode_(ErrOutOfMemory) {
    if (instance_ != nullptr) {
        if (fill.has_value()) {
            auto* bytes = reinterpret_cast<unsigned char*>(instance_);
            std::memset(bytes + sizeof(InstanceHeader), *fill,
                        sizeof(lingo::CLingo) - sizeof(InstanceHeader));
        }
        createCode_ = lingo::MoaCreate_CLingo(&object());
    }
}

LingoObject::~LingoObject() {
    if (instance_ == nullptr) {
        return;
    }
    if (createCode_ == kMoaOk) {
        lingo::MoaDestroy_CLingo(&object());
    }
    host_.FreeInstance(instance_);
}

host::Value LingoObject::Call(std::int32_t method, std::vector<host::Value> args) {
    if (!IsObjectMethod(method)) {
        return host_.Call(&drxLingo_, method, args, DeclaredArgCount(method));
    }
    std::vector<host::Value> withMe;
    withMe.reserve(args.size() + 1);
    withMe.emplace_back(host::ObjectRef{kObjectId});
    for (host::Value& arg : args) {
        withMe.push_back(std::move(arg));
    }
    return host_.Call(&drxLingo_, method, withMe, DeclaredArgCount(method));
}

}  // namespace ferrodex::testing
