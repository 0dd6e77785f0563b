// Evaluation follows Lingo: integer arithmetic wraps at 32 bits, a float on
// either side makes a float, strings compare ignoring ASCII case, lists are
// shared by reference. This file: the interpreter's state, installing a
// program and running its blocks; statements, expressions, calls and the
// module's calls each have a file of their own.
#include "runner/language/interpreter.h"

#include "runner/language/format.h"
#include "runner/language/interpreter_steps.h"
#include "runner/language/platform.h"

namespace ferrodex::runner {

std::string Plural(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

void TooLong(Pos pos) {
    throw ScriptError(pos, TooLongReason());
}

Interpreter::Interpreter(std::ostream& out, XtraBinding* xtra, std::ostream* trace,
                         const volatile std::sig_atomic_t* interrupt)
    : out_(out),
      xtra_(xtra),
      trace_(trace),
      interrupt_(interrupt),
      binder_(globals_, xtra),
      stack_(kStackValues),
      random_(
          static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())),
      start_(std::chrono::steady_clock::now()),
      timerStart_(start_) {
    hostArgs_.reserve(8);
    const char* low = LowestStackAddress();
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // An unlimited stack is reported as reaching far below what may be
    // mapped: count on the usual 8 MiB then.
    constexpr std::size_t kUsualStack = std::size_t{8} << 20;
    if (low != nullptr && static_cast<std::size_t>(here - low) > (std::size_t{1} << 30)) {
        low = here - kUsualStack;
    }
    stackLow_ = low != nullptr ? low + kStackMargin : nullptr;
}

Interpreter::~Interpreter() {
    DropAll();
}

void Interpreter::DropAll() {
    // Dropping a value may drop an object; take the variables apart first so
    // that each drop runs on a consistent interpreter. Lists are emptied so
    // that a list holding itself is released too.
    std::vector<Value> old;
    old.swap(globals_);
    globals_.assign(old.size(), Value(Void{true}));
    returned_ = Void{};
    old.clear();
    std::vector<std::weak_ptr<List>> lists;
    lists.swap(lists_);
    for (const std::weak_ptr<List>& weak : lists) {
        if (ListHandle list = weak.lock()) {
            std::vector<Value> values;
            std::vector<Value> props;
            values.swap(list->values);
            props.swap(list->props);
        }
    }
}

void Interpreter::SetDroppedFailure(DroppedFailure mode, std::ostream* warnings) {
    dropped_ = mode;
    warnings_ = warnings;
}

void Interpreter::SetGlobal(std::string_view name, Value value) {
    const int slot = GlobalSlot(name);
    globals_[static_cast<std::size_t>(slot)] = std::move(value);
}

void Interpreter::SetGlobalList(std::string_view name, const std::vector<std::string>& items) {
    ListHandle list = NewList(false);
    for (const std::string& item : items) {
        list->values.push_back(MakeText(item));
    }
    SetGlobal(name, std::move(list));
}

int Interpreter::GlobalSlot(std::string_view name) {
    return binder_.GlobalSlot(name);
}

BoundProgram Interpreter::Install(Program& program) {
    return binder_.Bind(program);
}

std::vector<std::string> Interpreter::KnownNames() const {
    return binder_.KnownNames();
}

Interpreter::Ending Interpreter::RunMain(const BoundProgram& program) {
    unit_ = program.unit.get();
    touched_ = true;
    const FloatDisplay shown(&floatPrecision_);
    const WalkInterrupt walks(interrupt_);
    try {
        RunBlock(program.main);
    } catch (const ExitScript&) {
        return Ending::kExited;
    } catch (const Halt&) {
        return Ending::kHalted;
    } catch (ScriptError& error) {
        error.SetUnitIfNone(program.unit);
        throw;
    }
    return Ending::kRanToEnd;
}

void Interpreter::Interrupted(Pos pos) {
    throw ScriptError(pos, "interrupted");
}

void Interpreter::CheckBreaches(Pos pos) {
    touched_ = false;
    if (xtra_ == nullptr) {
        return;
    }
    std::vector<std::string> violations = xtra_->TakeViolations();
    if (!violations.empty()) {
        throw ContractBreach(pos, std::move(violations));
    }
}

Flow Interpreter::RunBlock(const BoundBlock& body) {
    return RunStatements(body);
}

bool Interpreter::Truth(const Value& value, Pos pos, const char* what) const {
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return *i != 0;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return *d != 0.0;
    }
    if (std::holds_alternative<Void>(value)) {
        return false;
    }
    throw ScriptError(
        pos, std::string(what) + " needs a number (TRUE or FALSE), got " + Describe(value));
}

void Interpreter::ReportDroppedAnswer(const BoundExpr& call, const Value& answer) {
    const std::string what = call.method->name + " answered " + ShownForm(answer, kTraceBytes);
    if (dropped_ == DroppedFailure::kStop) {
        throw ScriptError(call.pos, what + ", and the answer was not checked");
    }
    if (warnings_ != nullptr) {
        out_.flush();
        *warnings_ << (unit_ != nullptr ? unit_->name : std::string("-")) << ':' << call.pos.line
                   << ": warning: " << what << " (the answer was not checked)\n";
        warnings_->flush();
    }
}

}  // namespace ferrodex::runner
