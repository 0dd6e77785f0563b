// The statements: assignments, put, loops, if and case, and the ends of
// handlers and scripts.
#include "runner/language/chunks.h"
#include "runner/language/format.h"
#include "runner/language/interpreter_steps.h"

namespace ferrodex::runner {

// The value is computed before the slot is looked up: evaluating may add a global and so move the
// variables, which would leave an earlier reference dangling.
Flow Steps::Assign(Interpreter& in, const BoundStmt& s) {
    Value value = in.Evaluate(s.expr);
    runner::Assign(in.Slot(s.target), std::move(value));
    return Flow::kNormal;
}

// Assigns without an intermediate copy where it can. The lent pointer aims either at the scratch
// value, which may be moved from, or at a constant, a variable or a list entry, which must stay
// intact and is copied.
Flow Steps::AssignLent(Interpreter& in, const BoundStmt& s) {
    Scratch scratch;
    const Value* value = s.expr.lend(in, s.expr, *scratch);
    Value& slot = in.Slot(s.target);
    auto* into = std::get_if<std::int32_t>(&slot);
    const auto* number = std::get_if<std::int32_t>(value);
    if (into != nullptr && number != nullptr) {
        *into = *number;
    } else if (value == &*scratch) {
        // The result was made for this statement alone, so it is moved.
        Replace(slot, std::move(*scratch));
    } else {
        // Copied before the slot lets go of what it held: the value may be
        // in it (set x = x, set l = getAt(l, 1)).
        Replace(slot, Value(*value));
    }
    return Flow::kNormal;
}

// Skips evaluating the expression while the variable holds an integer. Any other content, an unset
// variable included, takes the ordinary assignment.
Flow Steps::AddNumber(Interpreter& in, const BoundStmt& s) {
    if (auto* x = std::get_if<std::int32_t>(&in.Slot(s.target))) {
        // Computed in 64 bits, then wrapped to 32: 2147483647 + 1 gives -2147483648 without signed
        // overflow.
        const std::int64_t n = s.number;
        *x = Wrap(s.expr.op == static_cast<int>(BinaryOp::kAdd) ? *x + n : *x - n);
        return Flow::kNormal;
    }
    return Assign(in, s);
}

// Interpreter::Append answers false before it has changed the variable, so the full expression can
// still be evaluated from the variable's present value.
Flow Steps::Append(Interpreter& in, const BoundStmt& s) {
    if (!in.Append(s)) {
        Value value = in.Evaluate(s.expr);
        runner::Assign(in.Slot(s.target), std::move(value));
    }
    return Flow::kNormal;
}

Flow Steps::Put(Interpreter& in, const BoundStmt& s) {
    in.Put(s);
    return Flow::kNormal;
}

Flow Steps::PutInto(Interpreter& in, const BoundStmt& s) {
    in.PutInto(s);
    return Flow::kNormal;
}

Flow Steps::SetProperty(Interpreter& in, const BoundStmt& s) {
    in.SetProperty(s);
    return Flow::kNormal;
}

// Runs a call for its effect and keeps the answer in result_. A method's answer is checked first,
// so that a failure which stops the script leaves result_ as it was.
Flow Steps::Call(Interpreter& in, const BoundStmt& s) {
    Value answer = in.Evaluate(s.expr);
    if (s.expr.callKind == CallKind::kMethod) {
        in.CheckDroppedAnswer(s.expr, answer);
    }
    // Most calls as statements answer VOID: nothing to move then.
    if (!std::holds_alternative<Void>(answer) || !std::holds_alternative<Void>(in.result_)) {
        runner::Assign(in.result_, std::move(answer));
    }
    return Flow::kNormal;
}

// AppendInPlace does nothing when it answers false, so falling back to Call cannot append twice.
Flow Steps::AppendAlone(Interpreter& in, const BoundStmt& s) {
    if (!AppendInPlace(in, s.expr)) {
        return Call(in, s);
    }
    if (!std::holds_alternative<Void>(in.result_)) {
        runner::Assign(in.result_, Void{});  // what append answers
    }
    return Flow::kNormal;
}

Flow Steps::Do(Interpreter& in, const BoundStmt& s) {
    in.Do(s);
    return Flow::kNormal;
}

Flow Steps::RepeatWith(Interpreter& in, const BoundStmt& s) {
    return in.RepeatWith(s);
}

Flow Steps::RepeatIn(Interpreter& in, const BoundStmt& s) {
    return in.RepeatIn(s);
}

// The condition is evaluated anew before each turn, so a body may run zero times. Turn sets flow
// only when it ends the loop, and a return in the body thus reaches the caller as kReturn.
Flow Steps::RepeatWhile(Interpreter& in, const BoundStmt& s) {
    Flow flow = Flow::kNormal;
    while (in.Truth(in.Evaluate(s.expr), s.pos, "repeat while") && in.Turn(s, flow)) {
    }
    return flow;
}

// Only signals: RunStatements stops the block at any flow but kNormal, and the nearest loop's Turn
// consumes this one.
Flow Steps::ExitRepeat(Interpreter& /*in*/, const BoundStmt& /*s*/) {
    return Flow::kExitRepeat;
}

// Cuts the rest of the body short; Turn then treats the turn as finished and the loop goes on.
Flow Steps::NextRepeat(Interpreter& /*in*/, const BoundStmt& /*s*/) {
    return Flow::kNextRepeat;
}

// The chosen block's flow is passed on unchanged, so exit repeat or return inside an if acts on
// the loop or handler around it.
Flow Steps::If(Interpreter& in, const BoundStmt& s) {
    if (in.Truth(in.Evaluate(s.expr), s.pos, "if")) {
        return in.RunBlock(s.body);
    }
    return in.RunBlock(s.elseBody);
}

Flow Steps::Case(Interpreter& in, const BoundStmt& s) {
    return in.RunCase(s);
}

// The value is stored in returned_ before the depth is looked at. At depth 0 there is no handler
// to return from, so the script itself is ended by an exception.
Flow Steps::Return(Interpreter& in, const BoundStmt& s) {
    if (s.expr.Present()) {
        runner::Assign(in.returned_, in.Evaluate(s.expr));
    } else {
        in.returned_ = Void{};
    }
    if (in.depth_ == 0) {
        throw Interpreter::ExitScript{};
    }
    return Flow::kReturn;
}

// Moving leaves the local without its value, which is fine only because nothing reads the frame's
// variable after the return.
Flow Steps::ReturnLocal(Interpreter& in, const BoundStmt& s) {
    Value& local = in.Slot(s.expr);
    if (IsUnset(local)) [[unlikely]] {
        return Return(in, s);  // reported there
    }
    in.returned_ = std::move(local);
    return Flow::kReturn;
}

// Inside a handler returned_ is reset to VOID, so that the caller does not get a value left by an
// earlier return.
Flow Steps::Exit(Interpreter& in, const BoundStmt& /*s*/) {
    if (in.depth_ == 0) {
        throw Interpreter::ExitScript{};
    }
    in.returned_ = Void{};
    return Flow::kReturn;
}

// Thrown rather than returned as a flow, so it passes through every block, loop and handler in
// between.
Flow Steps::Halt(Interpreter& /*in*/, const BoundStmt& /*s*/) {
    throw Interpreter::Halt{};
}

Flow Steps::Nothing(Interpreter& /*in*/, const BoundStmt& /*s*/) {
    return Flow::kNormal;
}

void Interpreter::Put(const BoundStmt& stmt) {
    // Evaluated first: a failing value prints nothing.
    const Value value = Evaluate(stmt.expr);
    // The raw style writes a string's bytes between quotes exactly as they are; other values and
    // styles go through PutForm.
    if (const auto* text = std::get_if<Text>(&value); text && style_ == StringStyle::kRaw) {
        out_ << "-- \"" << text->View() << "\"\n";
    } else {
        out_ << "-- " << PutForm(value, style_) << '\n';
    }
}

void Interpreter::SetProperty(const BoundStmt& stmt) {
    const Value value = Evaluate(stmt.expr);
    // The statement's op is the property's index in the Properties() table, so the table's order
    // and the binder's numbering must agree.
    Properties()[static_cast<std::size_t>(stmt.op)].set(*this, value, stmt.pos);
}

// Runs the first matching branch only, and passes its flow on. The value is evaluated once; labels
// are evaluated in order and only until one matches, so later labels have no effect.
Flow Interpreter::RunCase(const BoundStmt& stmt) {
    const Value value = Evaluate(stmt.expr);
    for (const BoundBranch& branch : stmt.branches) {
        // A branch without labels matches whatever the value is, so branches after it are never
        // reached.
        bool match = branch.labels.empty();
        for (const BoundExpr& label : branch.labels) {
            if (Equal(value, Evaluate(label))) {
                match = true;
                break;
            }
        }
        if (match) {
            return RunBlock(branch.body);
        }
    }
    return Flow::kNormal;
}

// Both bounds are evaluated once, before the first turn. If the range is empty, as in 5 up to 3,
// the body does not run and the variable keeps its old value. After a full run from 1 to 3 it
// holds 3, not 4, because the step is assigned only at the start of the next turn.
Flow Interpreter::RepeatWith(const BoundStmt& stmt) {
    const Value from = Evaluate(stmt.expr);
    const Value limit = Evaluate(stmt.limit);
    if (!std::holds_alternative<std::int32_t>(from) ||
        !std::holds_alternative<std::int32_t>(limit)) {
        // When both bounds are wrong the start is the one described.
        throw ScriptError(stmt.pos,
                          "repeat with needs integers, got " +
                              Describe(std::holds_alternative<std::int32_t>(from) ? limit : from));
    }
    const std::int64_t last = std::get<std::int32_t>(limit);
    // Held in 64 bits so that a loop up to 2147483647 ends: the next i is 2147483648, which is
    // past the limit, where 32 bits would overflow.
    std::int64_t i = std::get<std::int32_t>(from);
    Flow flow = Flow::kNormal;
    while (stmt.down ? i >= last : i <= last) {
        runner::Assign(Slot(stmt.target), Value(static_cast<std::int32_t>(i)));
        if (!Turn(stmt, flow)) {
            break;
        }
        // The next step counts from what the variable holds now, so a body may skip ahead: set to
        // 7 in an upward loop, it goes on with 8. The slot is looked up again each time, since the
        // body may have moved the variables.
        const auto* now = std::get_if<std::int32_t>(&Slot(stmt.target));
        if (now == nullptr) [[unlikely]] {
            throw ScriptError(stmt.pos, "the loop variable " + stmt.target.Name() + " was set to " +
                                            Describe(Slot(stmt.target)) + " inside the loop");
        }
        i = std::int64_t{*now} + (stmt.down ? -1 : 1);
    }
    return flow;
}

// Walks the list itself, not a copy. The size is read before each turn, so entries appended by the
// body are visited too, and removing an earlier entry shifts the later ones down under the index.
// An empty list leaves the loop variable untouched.
Flow Interpreter::RepeatIn(const BoundStmt& stmt) {
    const Value source = Evaluate(stmt.expr);
    const auto* list = std::get_if<ListHandle>(&source);
    if (list == nullptr) {
        throw ScriptError(stmt.pos, "repeat with ... in needs a list, got " + Describe(source));
    }
    const ListHandle held = *list;  // the loop keeps the list alive
    Flow flow = Flow::kNormal;
    for (std::size_t i = 0; i < held->values.size(); ++i) {
        Value item = held->values[i];
        Slot(stmt.target) = std::move(item);
        if (!Turn(stmt, flow)) {
            break;
        }
    }
    return flow;
}

// Runs the body once and says whether the loop goes on. On false, flow holds what the loop must
// return: kReturn for a return, kNormal for exit repeat, which ends here and must not reach an
// outer loop. kNextRepeat counts as a finished turn.
inline bool Interpreter::Turn(const BoundStmt& loop, Flow& flow) {
    const Flow body = RunStatements(loop.body);
    if (body == Flow::kExitRepeat || body == Flow::kReturn) {
        flow = body == Flow::kReturn ? Flow::kReturn : Flow::kNormal;
        return false;
    }
    // Checked here as well as before each statement, so that a loop with an empty body can still
    // be interrupted.
    CheckInterrupt(loop.pos);
    return true;
}

// set x = x & a [& b ...]: the pieces are evaluated first, then appended to
// x's own bytes, so that building a string piece by piece is linear. False
// when x is not a string: the plain assignment runs instead.
bool Interpreter::Append(const BoundStmt& stmt) {
    const BoundExpr* pieces[kMaxAppendPieces];
    int spaced = 0;
    // The pieces come last first, hence the loops that count down: for x & a & b, pieces[0] is b
    // and pieces[1] is a. Bit i of `spaced` tells that a space goes before piece i.
    const int count = AppendPieces(stmt.expr, stmt.target, pieces, spaced);
    if (!std::holds_alternative<Text>(Slot(stmt.target))) {
        return false;
    }
    Value values[kMaxAppendPieces];
    std::size_t added = 0;
    for (int i = count - 1; i >= 0; --i) {
        values[i] = Evaluate(*pieces[i]);
        std::string scratch;
        // The extra 1 leaves room for the space a piece may need, so `added` is an upper bound on
        // the growth.
        added += TextOf(values[i], scratch).size() + 1;
    }
    // Looked up again, because evaluating the pieces may have moved the variables or given this
    // one another value.
    Value& slot = Slot(stmt.target);
    auto* text = std::get_if<Text>(&slot);
    if (text == nullptr) {
        return false;  // a piece changed the variable: evaluate it all again
    }
    if (text->Size() + added > kMaxStringBytes) {
        TooLong(stmt.expr.pos);
    }
    // The values array keeps its own hold on each piece, so a piece that shares bytes with x, as
    // in x & x, is still read whole after Own().
    std::string& bytes = text->Own();
    for (int i = count - 1; i >= 0; --i) {
        if ((spaced & (1 << i)) != 0) {
            bytes += ' ';
        }
        std::string scratch;
        bytes.append(TextOf(values[i], scratch));
    }
    return true;
}

// put ... into/after/before a variable or a chunk of one, and delete of a
// chunk (which has no value to put).
void Interpreter::PutInto(const BoundStmt& stmt) {
    // A delete has no expression to evaluate; an empty text stands in for the value.
    const bool deleting = stmt.kind == StmtKind::kDelete;
    Value value = deleting ? Value(Text()) : Evaluate(stmt.expr);
    const BoundExpr* target = &stmt.target;
    if (target->kind == ExprKind::kVariable) {
        // The slot is looked up after the value has been evaluated, for evaluating may move it.
        Value& slot = Slot(*target);
        if (stmt.mode == PutMode::kInto) {
            Assign(slot, std::move(value));
            return;
        }
        std::string piece;
        const std::string_view added = TextOf(value, piece);
        std::string scratch;
        // An unset slot starts from an empty string, not from the string form of VOID; any other
        // value that is not a string is turned into one before the piece is joined to it.
        const bool unset = std::holds_alternative<Void>(slot);
        if (!std::holds_alternative<Text>(slot)) {
            slot = MakeText(unset ? std::string() : std::string(TextOf(slot, scratch)));
        }
        Text& text = std::get<Text>(slot);
        if (text.Size() + added.size() > kMaxStringBytes) {
            TooLong(stmt.pos);
        }
        std::string& bytes = text.Own();
        if (stmt.mode == PutMode::kAfter) {
            bytes.append(added);
        } else {
            bytes.insert(0, added);
        }
        return;
    }
    // A chunk of a variable: the chunks are found from the innermost out.
    struct Level {
        ChunkType type;
        std::int64_t first;
        std::int64_t last;
    };
    std::vector<Level> levels;
    const BoundExpr* at = target;
    // For char 1 of word 2 of x the first level is the char and the second the word, and `at` ends
    // on the variable x. Every position is evaluated here, before the variable is read, so a
    // position expression that changes x is taken into account.
    while (at->kind == ExprKind::kChunk) {
        const auto index = [&](const BoundExpr& e) -> std::int64_t {
            const Value v = Evaluate(e);
            if (const auto* i = std::get_if<std::int32_t>(&v)) {
                return *i;
            }
            throw ScriptError(e.pos, std::string(ChunkTypeName(static_cast<ChunkType>(at->op))) +
                                         " needs an integer position, got " + Describe(v));
        };
        const std::int64_t first = index(at->args[0]);
        // A single position is a range of one: char 3 gives first and last both 3.
        const std::int64_t last = at->args[1].Present() ? index(at->args[1]) : first;
        levels.push_back({static_cast<ChunkType>(at->op), first, last});
        at = &at->args[2];
    }
    std::string piece;
    const std::string_view added = TextOf(value, piece);
    Value& slot = Slot(*at);
    std::string scratch;
    // All edits are made on this copy, so the variable keeps its old value if a check below
    // throws.
    std::string whole =
        std::holds_alternative<Void>(slot) ? std::string() : std::string(TextOf(slot, scratch));
    std::size_t regionStart = 0;
    std::size_t regionStop = whole.size();
    // Narrows the region from the widest level, at the back, down to level 1. Level 0 is left for
    // the edit after the loop; with a single level the loop does not run and the region is the
    // whole string.
    for (std::size_t k = levels.size() - 1; k > 0; --k) {
        const Level& level = levels[k];
        std::string_view region(whole.data() + regionStart, regionStop - regionStart);
        ChunkSpan span;
        if (!FindChunks(region, level.type, itemDelimiter_, level.first, level.first, span)) {
            if (deleting) {
                return;  // nothing there to delete
            }
            // Make the missing chunk, empty, then look again.
            std::string grown = PutIntoChunk(region, level.type, itemDelimiter_, level.first,
                                             level.first, "", PutMode::kInto);
            whole.replace(regionStart, regionStop - regionStart, grown);
            regionStop = regionStart + grown.size();
            // Taken anew: the replace may have moved the string's bytes, and the old view would
            // point to freed memory.
            region = std::string_view(whole.data() + regionStart, regionStop - regionStart);
            if (!FindChunks(region, level.type, itemDelimiter_, level.first, level.first, span)) {
                // If the chunk is still not found, an empty span at the region's end is used, so
                // the new text goes there.
                span = {region.size(), region.size()};
            }
        }
        // The span counts from the region's start, so the stop must be set before the start moves.
        // With a start of 4 and a span of 2 to 5, the region becomes 6 to 9.
        regionStop = regionStart + span.stop;
        regionStart += span.start;
    }
    // The level written first in the statement, and the only one whose full range, first to last,
    // is edited.
    const Level& outer = levels.front();
    const std::string_view region(whole.data() + regionStart, regionStop - regionStart);
    const std::string replaced =
        deleting ? DeleteChunk(region, outer.type, itemDelimiter_, outer.first, outer.last)
                 : PutIntoChunk(region, outer.type, itemDelimiter_, outer.first, outer.last, added,
                                stmt.mode);
    // The length the whole string will have: 100 bytes with a region of 10 replaced by 25 gives
    // 115.
    if (whole.size() - region.size() + replaced.size() > kMaxStringBytes) {
        TooLong(stmt.pos);
    }
    whole.replace(regionStart, regionStop - regionStart, replaced);
    slot = MakeText(std::move(whole));
}

}  // namespace ferrodex::runner

namespace ferrodex::runner {

// The text's statements, parsed and bound as a script's top level: they
// reach globals, not the calling handler's locals.
void Interpreter::Do(const BoundStmt& stmt) {
    std::string scratch;
    const Value text = Evaluate(stmt.expr);
    // Tested before parsing, since a text may itself contain do and so nest without end.
    if (!StackRoomLeft()) {
        TooDeep(stmt.pos, "do");
    }
    auto unit = std::make_shared<SourceUnit>();
    unit->name = "do";
    // The text is copied into the unit, which the parser shares, so it does not depend on the
    // evaluated value.
    unit->text = std::string(TextOf(text, scratch));
    Program program;
    Parser parser(unit);
    const Parser::Result parsed = parser.Parse(program);
    if (parsed == Parser::Result::kIncomplete) {
        throw ScriptError(stmt.pos, "do: " + parser.OpenBlock());
    }
    // Only the first of the parser's errors is reported, at the position of the do statement.
    if (parsed == Parser::Result::kErrors) {
        throw ScriptError(stmt.pos, "do: " + std::string(parser.Errors().front().what()));
    }
    if (!program.handlers.empty()) {
        throw ScriptError(stmt.pos, "do: a handler cannot be defined by do");
    }
    // Dropped after the run: nothing keeps a node of it.
    const BoundProgram bound = binder_.Bind(program);
    // Raised so that Return and Exit take their handler path instead of throwing ExitScript. The
    // flow RunBlock answers is dropped: an exit repeat in the text does not end a loop around the
    // do. Every way out below must lower the depth exactly once.
    ++depth_;  // a return or exit in the text ends the text, not the script
    try {
        RunBlock(bound.main);
    } catch (ScriptError& error) {
        --depth_;
        // An error that already names its source unit passes unchanged; one without is given this
        // statement's position and the "do: " prefix.
        if (error.Unit()) {
            throw;
        }
        // Halt, ExitScript and anything else that is not a ScriptError skip this and reach the
        // handler below, which only restores the depth.
        throw ScriptError(stmt.pos, "do: " + std::string(error.what()));
    } catch (...) {
        --depth_;
        throw;
    }
    --depth_;
}

}  // namespace ferrodex::runner
