// Loads the Xtra module file as the authoring host does: by name through its
// entry points, registering it, reading its method table, and creating,
// calling and dropping its Lingo objects through their interface objects.
// Every breach of the contract found on the way goes to the StrictHost's
// violations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/method_table_text.h"
#include "host/strict_host.h"
#include "moa/host_contract.h"

namespace ferrodex::host {

class LoadedXtra {
public:
    // Loads and registers; on failure answers null and sets error to
    // "cannot load the module: PATH: " and the reason, whatever bytes the
    // file holds: the load is tried apart first (TryLoadApart), so a module
    // that crashes or hangs in it is refused too. A path without a folder is
    // in the current folder. The host must outlive the LoadedXtra.
    static std::unique_ptr<LoadedXtra> Load(const std::string& path, StrictHost& host,
                                            std::string& error);
    // On Windows, where no child can be forked, a program that sets a
    // report has each load tried first in itself started again, and a
    // module whose code crashes or hangs in its own load or unload told to
    // `report` ("cannot load the module: PATH: reason"), which must end the
    // process: nothing can go on from there. Null (the default) leaves both
    // out. Elsewhere the report is not needed.
    using CrashReport = void (*)(const char* error);
    static void SetCrashReport(CrashReport report);
    // Drops every object and the global-handler instance, checks
    // DLLCANUNLOADNOW, unloads the library.
    ~LoadedXtra();
    LoadedXtra(const LoadedXtra&) = delete;
    LoadedXtra& operator=(const LoadedXtra&) = delete;

    // The Xtra's name for Lingo, from the table's "xtra NAME" line.
    const std::string& LingoName() const;
    const std::string& MethodTableText() const;
    const std::vector<MethodInfo>& Methods() const;
    // ASCII case-insensitive; null when there is no such method.
    const MethodInfo* FindMethod(std::string_view name) const;
    // The class info list as DLLGETCLASSINFO gave it, the closing record
    // included.
    const std::vector<ClassInfoRecord>& ClassList() const;

    // The version record read from the module file (key -> value of the
    // string block "040904b0"), without running its code.
    static std::map<std::string, std::string> ReadVersionRecord(const std::string& path,
                                                                std::string& error);

    // Creates a CLingo object (interfaces, InitFromDict, Call 0); answers its
    // id (> 0), or 0 and error, having given back whatever it had taken.
    std::uint32_t NewObject(std::string& error);
    // Calls an object method (0-27): `me` (ObjectRef{id}) is prepended; args
    // padded with void to the declared count. An unknown object is a breach
    // and answers void.
    Value CallMethod(std::uint32_t object, std::int32_t method, const std::vector<Value>& args);
    // Calls a global handler (28-32) on the kept instance; args from index 0,
    // padded likewise.
    Value CallGlobal(std::int32_t method, const std::vector<Value>& args);
    // The same two, lending the bytes of the long strings in `args` to the
    // call instead of copying them (StrictHost::CallLending): they are back
    // in their values when the call returns.
    Value CallMethodLending(std::uint32_t object, std::int32_t method, std::span<Value> args);
    Value CallGlobalLending(std::int32_t method, std::span<Value> args);
    // Those two in halves, for a caller that makes the module's Call in its
    // own frame: call.call(call.target, &call.record), its code handed to
    // EndCall. False when there is nothing to call (a breach is recorded,
    // and the answer is void).
    bool BeginMethodLending(StrictHost::PreparedCall& call, std::uint32_t object,
                            std::int32_t method, std::span<Value> args) {
        return PrepareMethod(call, object, method, args, args.data());
    }
    bool BeginGlobalLending(StrictHost::PreparedCall& call, std::int32_t method,
                            std::span<Value> args) {
        return PrepareGlobal(call, method, args, args.data());
    }
    Value EndCall(StrictHost::PreparedCall& call, MoaError code) { return Finish(call, code); }
    // Releases the object's interfaces, destroys and frees its instance.
    void DropObject(std::uint32_t object);
    std::size_t ObjectCount() const;
    // DLLCANUNLOADNOW's answer.
    MoaError CanUnloadNow();

    struct Module;
    struct Instance;

private:
    explicit LoadedXtra(StrictHost& host);
    static std::unique_ptr<LoadedXtra> LoadModule(const std::string& path, StrictHost& host,
                                                  std::string& error);
    bool Register(std::string& error);
    // DLLGETCLASSFORM, the host's allocation and the class's create; null
    // and `error` set on failure, with nothing left held.
    InstanceHeader* CreateInstance(const MoaId& classId, ClassDestroyFn& destroy,
                                   std::string& error);
    bool CreateLingoInstance(Instance& instance, std::string& error);
    void DropInstance(Instance& instance, const std::string& what);
    // The host's last Release of an interface object, which must answer 0.
    void ReleaseLast(InterfaceObject* iface, const std::string& what);
    std::size_t DeclaredCount(std::int32_t method, std::size_t given) const;
    // A call's halves around the module's Call, which the inline callers
    // below make in their own frame. `lender` is args.data() when the
    // strings are lent, else null. False (a violation recorded) when there
    // is nothing to call.
    bool PrepareMethod(StrictHost::PreparedCall& call, std::uint32_t object, std::int32_t method,
                       std::span<const Value> args, Value* lender);
    bool PrepareGlobal(StrictHost::PreparedCall& call, std::int32_t method,
                       std::span<const Value> args, Value* lender);
    Value Finish(StrictHost::PreparedCall& call, MoaError code);

    StrictHost& host_;
    std::unique_ptr<Module> module_;
};

inline Value LoadedXtra::CallMethod(std::uint32_t object, std::int32_t method,
                                    const std::vector<Value>& args) {
    StrictHost::PreparedCall call;
    if (!PrepareMethod(call, object, method, args, nullptr)) {
        return Void{};
    }
    return Finish(call, call.call(call.target, &call.record));
}

inline Value LoadedXtra::CallGlobal(std::int32_t method, const std::vector<Value>& args) {
    StrictHost::PreparedCall call;
    if (!PrepareGlobal(call, method, args, nullptr)) {
        return Void{};
    }
    return Finish(call, call.call(call.target, &call.record));
}

inline Value LoadedXtra::CallMethodLending(std::uint32_t object, std::int32_t method,
                                           std::span<Value> args) {
    StrictHost::PreparedCall call;
    if (!PrepareMethod(call, object, method, args, args.data())) {
        return Void{};
    }
    return Finish(call, call.call(call.target, &call.record));
}

inline Value LoadedXtra::CallGlobalLending(std::int32_t method, std::span<Value> args) {
    StrictHost::PreparedCall call;
    if (!PrepareGlobal(call, method, args, args.data())) {
        return Void{};
    }
    return Finish(call, call.call(call.target, &call.record));
}

}  // namespace ferrodex::host
