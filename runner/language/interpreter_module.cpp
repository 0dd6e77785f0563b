// The module's calls: arguments handed to the host (string bytes lent, not
// copied), the answer taken back, breaches of the host contract and the
// trace. The call itself is inline in the steps (interpreter_steps.h).
#include "runner/language/interpreter_steps.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {

// The given argument is null when the call had no arguments at all, and only then is the "got"
// part left out. For a method named play that takes arguments the text reads "play(obj, ...)", and
// for one that takes none "play(obj)".
void NoObject(const MethodEntry& method, Pos pos, const Value* given) {
    throw ScriptError(pos, method.name + " is a method of an Xtra object: give the object first, " +
                               "as in " + method.name + "(obj" +
                               (method.argCount > 0 ? ", ...)" : ")") +
                               (given == nullptr ? "" : "; got " + Describe(*given)));
}

// The caller has already taken the object off the count: a method taking 1 argument, called with
// an object and 3 more, reports "got 3".
void TooManyArguments(const MethodEntry& method, Pos pos, std::size_t given) {
    throw ScriptError(pos, method.name + " takes " + Plural(method.argCount) +
                               (method.isGlobal ? "" : " after the object") + ", got " +
                               std::to_string(given));
}

// Adds one argument to hostArgs_, in call order. A string's bytes are moved out of the script's
// value and recorded in loans_, so ReturnLoans must run before any script code reads that string
// again; CallXtra sees to it with a destructor, which also covers the throws below.
void Interpreter::AddHostArg(const Value& value, Pos pos) {
    // The plain kinds come first in Value (VOID, integer, float), so the index alone picks them;
    // reordering the variant breaks this switch.
    switch (value.index()) {
        case 0:
            hostArgs_.emplace_back(host::Void{});
            return;
        case 1:
            hostArgs_.emplace_back(std::get<std::int32_t>(value));
            return;
        case 2:
            hostArgs_.emplace_back(std::get<double>(value));
            return;
        default:
            break;
    }
    if (const auto* text = std::get_if<Text>(&value)) {
        std::string& bytes = text->SharedBytes();
        // The same string may come twice, as in m(obj, s, s). Its bytes left with the first
        // argument, so the second is copied from hostArgs_[0]; read from s itself, it would reach
        // the host empty.
        for (const Loan& loan : loans_) {
            if (loan.bytes == &bytes) {
                // Lent already, to an earlier argument of this call.
                hostArgs_.emplace_back(std::get<std::string>(hostArgs_[loan.arg]));
                return;
            }
        }
        // Room first: once the bytes are moved, nothing may fail before the
        // loan is on record.
        loans_.reserve(loans_.size() + 1);
        hostArgs_.emplace_back(std::move(bytes));
        // Recorded by index, not by pointer: hostArgs_ may move its elements as later arguments
        // are added.
        loans_.push_back({&bytes, hostArgs_.size() - 1});
        return;
    }
    if (const auto* s = std::get_if<Symbol>(&value)) {
        hostArgs_.emplace_back(host::Symbol{s->Name()});
        return;
    }
    if (const auto* o = std::get_if<ObjectHandle>(&value)) {
        hostArgs_.emplace_back(host::ObjectRef{(*o)->Id()});
        return;
    }
    if (std::holds_alternative<ListHandle>(value)) {
        // Strings lent for earlier arguments are still out at this point; the caller's cleanup
        // returns them as the error passes.
        throw ScriptError(pos, "a list cannot be handed to a method of the Xtra");
    }
    throw ScriptError(pos, "an Xtra itself (" + PutForm(value) +
                               ") cannot be handed to a method: make an object with new()");
}

// Moves each lent string back to where it came from, then empties both lists for the next call.
// The arguments must still be at the positions the loans recorded, so hostArgs_ is cleared last.
void Interpreter::ReturnLoans() {
    if (loans_.empty()) {
        hostArgs_.clear();
        return;
    }
    for (const Loan& loan : loans_) {
        *loan.bytes = std::move(std::get<std::string>(hostArgs_[loan.arg]));
    }
    loans_.clear();
    hostArgs_.clear();
}

// Returns lastAnswer_, replaced first if the bytes differ from it. `bytes` is moved from only in
// that case. The reference shows the next answer once another one comes, so callers copy the Text
// before then.
const Text& Interpreter::SharedAnswer(std::string& bytes) {
    const std::string_view last = lastAnswer_.View();
    bool same = last.size() == bytes.size();
    // A byte at a time: the answers are a few bytes long, shorter than a
    // call of memcmp takes.
    for (std::size_t i = 0; same && i < last.size(); ++i) {
        same = last[i] == bytes[i];
    }
    if (!same) {
        lastAnswer_ = Text(std::move(bytes));
    }
    return lastAnswer_;
}

// Puts an answer straight into the slot that receives it. Two cases are cut short: a number over a
// number is a plain store, and a short string the slot already shares leaves the slot untouched.
// Everything else goes through FromHost, which throws before the slot is changed.
void Interpreter::TakeAnswer(host::Value&& value, Pos pos, Value& slot) {
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
        if (auto* into = std::get_if<std::int32_t>(&slot)) {
            *into = *number;
            return;
        }
    } else if (auto* bytes = std::get_if<std::string>(&value);
               bytes != nullptr && bytes->size() <= kSharedAnswerBytes) {
        // A method polled in a loop that keeps answering the same short string ends here with no
        // new string made.
        const Text& shared = SharedAnswer(*bytes);
        const auto* held = std::get_if<Text>(&slot);
        if (held == nullptr || !held->Shares(shared)) {
            runner::Assign(slot, Value(shared));
        }
        return;
    }
    runner::Assign(slot, FromHost(std::move(value), pos));
}

// Turns a host answer into a script value, consuming it. Strings of up to 64 bytes go through
// SharedAnswer, longer ones take over the answer's own bytes.
Value Interpreter::FromHost(host::Value&& value, Pos pos) {
    switch (value.index()) {
        case 0:
            return Void{};
        case 1:
            return *std::get_if<std::int32_t>(&value);
        case 2:
            return *std::get_if<double>(&value);
        default:
            break;
    }
    if (auto* s = std::get_if<std::string>(&value)) {
        if (s->size() > kSharedAnswerBytes) {
            return Text(std::move(*s));
        }
        return SharedAnswer(*s);  // shared: changing it in place makes a copy first
    }
    if (auto* s = std::get_if<host::Symbol>(&value)) {
        return Symbol{std::move(s->name)};
    }
    // The last kind left is an object. objects_ holds weak references, so an id resolves only
    // while something still holds the object; an unknown id and a dropped object both end in the
    // error below.
    const auto id = std::get<host::ObjectRef>(value).id;
    const auto found = objects_.find(id);
    if (found != objects_.end()) {
        if (ObjectHandle object = found->second.lock()) {
            return object;
        }
    }
    throw ScriptError(pos, "the Xtra answered an object (instance " + std::to_string(id) +
                               ") that this script does not hold");
}

// Runs after ReturnLoans, so the string arguments have their bytes again. The list includes the
// object for an object's method, and after a breach the answer shown is VOID.
void Interpreter::Trace(const MethodEntry& method, std::span<const Value* const> args,
                        const Value& answer) {
    *trace_ << "[trace] " << method.name << " (method " << method.number << "):";
    const char* separator = " ";
    for (const Value* arg : args) {
        *trace_ << separator << TraceForm(*arg);
        separator = ", ";
    }
    *trace_ << " -> " << TraceForm(answer) << '\n';
}

Value Steps::CallMethod(Interpreter& in, const BoundExpr& e) {
    return in.CallMethod(e);
}

// RunStatements compares a statement's step with this function's address and then runs MethodAlone
// inline, so this body serves only calls made through the pointer.
Flow Steps::CallMethodAlone(Interpreter& in, const BoundStmt& s) {
    return MethodAlone(in, s);
}

// Recognised by address in RunStatements too, like CallMethodAlone.
Flow Steps::AssignMethod(Interpreter& in, const BoundStmt& s) {
    return MethodAssigned(in, s);
}

}  // namespace ferrodex::runner
