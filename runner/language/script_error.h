// A script error: the place, a one-line reason, and the source it is in
// (filled in on the way out when the place was found without it).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "runner/language/ast.h"

namespace ferrodex::runner {

class ScriptError : public std::runtime_error {
public:
    ScriptError(Pos pos, const std::string& reason) : std::runtime_error(reason), pos_(pos) {}
    Pos Where() const { return pos_; }
    int Line() const { return pos_.line; }
    const std::shared_ptr<const SourceUnit>& Unit() const { return unit_; }
    void SetUnitIfNone(const std::shared_ptr<const SourceUnit>& unit) {
        if (!unit_) {
            unit_ = unit;
        }
    }

private:
    Pos pos_;
    std::shared_ptr<const SourceUnit> unit_;
};

}  // namespace ferrodex::runner
