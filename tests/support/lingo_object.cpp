// A Lingo object driven through the strict host.
#include "support/lingo_object.h"

#include <utility>

#include "lingo/lingo_call.h"

namespace ferrodex::testing {

namespace {

MoaError CallThunk(InterfaceObject* self, CallRecord* call) {
    return lingo::Call(self, call);
}

const IMoaDrxLingoMethods kDrxLingoMethods = {nullptr, nullptr, nullptr, &CallThunk};

// The object itself, as the host hands it to the object methods.
constexpr std::uint32_t kObjectId = 1;

bool IsObjectMethod(std::int32_t method) {
    return method >= lingo::kMethodNew && method <= lingo::kMethodCloseFile;
}

}  // namespace

std::size_t DeclaredArgCount(std::int32_t method) {
    switch (method) {
        case lingo::kMethodOpenFile:
            return 3;
        case lingo::kMethodSetFileSize:
        case lingo::kMethodSetFilePosition:
        case lingo::kMethodReadBytes:
        case lingo::kMethodWriteBytes:
        case lingo::kMethodWriteChar:
        case lingo::kMethodWriteShort:
        case lingo::kMethodWriteSignedLong:
        case lingo::kMethodWriteUnsignedLong:
        case lingo::kMethodWriteFloat:
        case lingo::kMethodWriteFloat32:
        case lingo::kMethodSetFileCreationTime:
        case lingo::kMethodSetFileModificationTime:
            return 2;
        default:
            return 1;
    }
}

LingoObject::LingoObject(host::StrictHost& host)
    : host_(host),
      instance_(host.NewInstance(sizeof(lingo::CLingo))),
      drxLingo_{&kDrxLingoMethods, instance_, 1},
      createCode_(ErrOutOfMemory) {
    if (instance_ != nullptr) {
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
