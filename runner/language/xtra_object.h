// A script's handle on one Xtra instance. The last handle to go drops the
// instance through the binding, so its file is closed then.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "runner/language/xtra_binding.h"

namespace ferrodex::runner {

class XtraObject {
public:
    // `touched` is set whenever the binding is reached, so that the caller
    // knows to look for breaches of the host contract.
    XtraObject(XtraBinding& binding, std::uint32_t id, std::string className, std::ostream* trace,
               bool* touched)
        : binding_(binding),
          id_(id),
          className_(std::move(className)),
          trace_(trace),
          touched_(touched) {}
    ~XtraObject() {
        if (trace_ != nullptr) {
            *trace_ << "[trace] drop <Xtra child \"" << className_ << "\"> (instance " << id_
                    << ")\n";
        }
        binding_.DropObject(id_);
        *touched_ = true;
    }
    XtraObject(const XtraObject&) = delete;
    XtraObject& operator=(const XtraObject&) = delete;

    std::uint32_t Id() const { return id_; }
    const std::string& ClassName() const { return className_; }

private:
    XtraBinding& binding_;
    std::uint32_t id_;
    std::string className_;
    std::ostream* trace_;
    bool* touched_;
};

}  // namespace ferrodex::runner
