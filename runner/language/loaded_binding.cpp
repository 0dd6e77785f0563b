// Binds the interpreter to host::LoadedXtra: method lines become entries with
// their argument counts; the strict host's findings become violations.
#include "runner/language/loaded_binding.h"

#include "runner/language/value.h"

namespace ferrodex::runner {

// Stands between the interpreter and one loaded module, passing calls to loaded_ and reports from
// host_. Load builds the binding, and its constructor takes the name, method table text and method
// list from the module up front, so lookups don't go through loaded_. Calls come whole, through
// CallMethod and CallGlobal, or in two steps, with a Begin call and then EndCall. Finish releases
// the module; from then on loaded_ is null, and most calls test for that.
std::unique_ptr<LoadedBinding> LoadedBinding::Load(const std::string& path, host::StrictHost& host,
                                                   std::string& error) {
    std::unique_ptr<host::LoadedXtra> loaded = host::LoadedXtra::Load(path, host, error);
    if (!loaded) {
        // No message is added here; `error` was handed to the loader to fill.
        return nullptr;
    }
    return std::unique_ptr<LoadedBinding>(new LoadedBinding(host, std::move(loaded)));
}

LoadedBinding::LoadedBinding(host::StrictHost& host, std::unique_ptr<host::LoadedXtra> loaded)
    : host_(host),
      loaded_(std::move(loaded)),
      lingoName_(loaded_->LingoName()),
      tableText_(loaded_->MethodTableText()) {
    for (const host::MethodInfo& info : loaded_->Methods()) {
        // Keeps the number of argument types, not the types themselves.
        methods_.push_back(
            {info.name, info.number, info.isGlobal, info.argTypes.size(), info.optionalArgs});
    }
}

// Destroys loaded_ if Finish has not done so, but does not run the host's closing checks.
LoadedBinding::~LoadedBinding() = default;

const std::string& LoadedBinding::MethodTableText() const {
    return tableText_;
}

const std::string& LoadedBinding::LingoName() const {
    return lingoName_;
}

// Ignores case, and the first match wins if two names differ only in case. The result points into
// methods_, so it must not be used after the binding is gone.
const MethodEntry* LoadedBinding::FindMethod(std::string_view name) const {
    for (const MethodEntry& method : methods_) {
        if (EqualIgnoringCase(method.name, name)) {
            return &method;
        }
    }
    return nullptr;
}

std::uint32_t LoadedBinding::NewObject(std::string& error) {
    if (!loaded_) {
        error = "the module is unloaded";
        return 0;
    }
    return loaded_->NewObject(error);
}

// The loader's call is inline here: the module runs one frame below the
// interpreter's.
host::Value LoadedBinding::CallMethod(std::uint32_t object, std::int32_t number,
                                      std::span<host::Value> args) {
    // With the module gone, the result is a default host::Value and no error is given, unlike in
    // NewObject.
    return loaded_ ? loaded_->CallMethodLending(object, number, args) : host::Value{};
}

host::Value LoadedBinding::CallGlobal(std::int32_t number, std::span<host::Value> args) {
    return loaded_ ? loaded_->CallGlobalLending(number, args) : host::Value{};
}

XtraBinding::CallStart LoadedBinding::BeginMethod(host::StrictHost::PreparedCall& call,
                                                  std::uint32_t object, std::int32_t number,
                                                  std::span<host::Value> args) {
    // An unloaded module and a refusal by the loader both come back as kRefused; the caller can't
    // tell them apart from the result.
    return loaded_ && loaded_->BeginMethodLending(call, object, number, args) ? CallStart::kReady
                                                                              : CallStart::kRefused;
}

XtraBinding::CallStart LoadedBinding::BeginGlobal(host::StrictHost::PreparedCall& call,
                                                  std::int32_t number,
                                                  std::span<host::Value> args) {
    return loaded_ && loaded_->BeginGlobalLending(call, number, args) ? CallStart::kReady
                                                                      : CallStart::kRefused;
}

host::Value LoadedBinding::EndCall(host::StrictHost::PreparedCall& call, MoaError code) {
    // Uses loaded_ without a test, so call it only after a Begin call returned kReady, and before
    // Finish.
    return loaded_->EndCall(call, code);
}

void LoadedBinding::DropObject(std::uint32_t object) {
    // Objects may be dropped after Finish; nothing happens then.
    if (loaded_) {
        loaded_->DropObject(object);
    }
}

std::vector<std::string> LoadedBinding::TakeViolations() {
    // Asks the host, not the module, so it does not depend on loaded_.
    return host_.TakeViolations();
}

std::vector<std::string> LoadedBinding::Finish() {
    // The loader's destructor checks that the module may be unloaded and
    // unloads it; the host then adds its end-of-session checks.
    loaded_.reset();
    return host_.Finish();
}

}  // namespace ferrodex::runner
