// The interpreter's view of a module loaded by the emulated host: the
// published methods, and calls through the module's entry points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/strict_host.h"
#include "runner/language/xtra_binding.h"

namespace ferrodex::runner {

class LoadedBinding : public XtraBinding {
public:
    // Loads the module at `path` into `host` (which must outlive the
    // binding); null and a reason when it cannot be loaded.
    static std::unique_ptr<LoadedBinding> Load(const std::string& path, host::StrictHost& host,
                                               std::string& error);
    ~LoadedBinding() override;

    const std::string& MethodTableText() const;

    const std::string& LingoName() const override;
    const MethodEntry* FindMethod(std::string_view name) const override;
    std::span<const MethodEntry> Methods() const override { return methods_; }
    std::uint32_t NewObject(std::string& error) override;
    host::Value CallMethod(std::uint32_t object, std::int32_t number,
                           std::span<host::Value> args) override;
    host::Value CallGlobal(std::int32_t number, std::span<host::Value> args) override;
    CallStart BeginMethod(host::StrictHost::PreparedCall& call, std::uint32_t object,
                          std::int32_t number, std::span<host::Value> args) override;
    CallStart BeginGlobal(host::StrictHost::PreparedCall& call, std::int32_t number,
                          std::span<host::Value> args) override;
    host::Value EndCall(host::StrictHost::PreparedCall& call, MoaError code) override;
    void DropObject(std::uint32_t object) override;
    std::vector<std::string> TakeViolations() override;
    bool HasViolations() const override { return host_.HasViolations(); }
    std::vector<std::string> Finish() override;

private:
    LoadedBinding(host::StrictHost& host, std::unique_ptr<host::LoadedXtra> loaded);

    host::StrictHost& host_;
    std::unique_ptr<host::LoadedXtra> loaded_;
    std::string lingoName_;
    std::string tableText_;
    std::vector<MethodEntry> methods_;
};

}  // namespace ferrodex::runner
