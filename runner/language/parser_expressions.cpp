// Expressions. Precedence, from the tightest: unary - and not; * / mod;
// + -; & &&; comparisons, contains and starts; and; or. Chunk expressions
// take a value after "of".
#include <cstdint>
#include <limits>
#include <utility>

#include "runner/language/builtin_registry.h"
#include "runner/language/parser.h"
#include "runner/language/parser_support.h"
#include "runner/language/suggest.h"

namespace ferrodex::runner {

using namespace parsing;

// Builds expression trees by descending through one method for each level of precedence, from Or
// down to Primary. A binary level reads its left operand from the next tighter level, then loops
// over its own operators, so equal operators group to the left. Two checks share the limit
// kMaxNesting: NestingGuard counts the recursion in progress, in the nesting_ that Block also
// uses, and Checked measures the height of a finished tree. Either sets fatal_ when it refuses.
// ParseExpressionText runs the same methods in a Parser of its own and turns a ScriptError into
// null.
ExprPtr Parser::ParseExpressionText(std::string_view text) {
    auto unit = std::make_shared<SourceUnit>();
    unit->name = "value()";
    unit->text = std::string(text);
    Parser parser(unit);
    try {
        while (parser.Peek().kind == TokenKind::kNewline) {
            parser.Take();
        }
        ExprPtr expr = parser.Expression();
        while (parser.Peek().kind == TokenKind::kNewline) {
            parser.Take();
        }
        // Text left over means more than one expression: for "1 2", Expression stops before the 2
        // and the answer is null.
        if (parser.Peek().kind != TokenKind::kEnd) {
            return nullptr;
        }
        return expr;
    } catch (const ScriptError&) {
        return nullptr;
    }
}

// Parentheses, call arguments and list entries come back in here, so the guard counts each such
// level.
ExprPtr Parser::Expression() {
    const NestingGuard guard(*this);
    return Or();
}

// Needs the arguments already attached. Arguments of depth 3 and 5 give a node of depth 6. A long
// chain such as a + b + c adds a level for each operator while the loops keep nesting_ flat, so
// this check, not NestingGuard, bounds it.
ExprPtr Parser::Checked(ExprPtr expr) const {
    int deepest = 0;
    for (const ExprPtr& arg : expr->args) {
        // Chunk stores a null argument when there is no "to" part.
        if (arg) {
            deepest = std::max(deepest, arg->depth);
        }
    }
    expr->depth = deepest + 1;
    if (expr->depth > kMaxNesting) {
        fatal_ = true;
        throw ScriptError(expr->pos, "expression nested too deeply (more than " +
                                         std::to_string(kMaxNesting) + " levels)");
    }
    return expr;
}

Parser::NestingGuard::NestingGuard(Parser& parser) : parser_(parser) {
    // A pair of parentheses costs two levels, one in Expression and one in Unary. In text for
    // value(), 249 pairs around a number reach 2 + 2 * 249 = 500 and pass; one more pair is
    // refused.
    if (++parser_.nesting_ > kMaxNesting) {
        // A constructor that throws gets no destructor call, so the count is undone by hand.
        --parser_.nesting_;
        parser_.fatal_ = true;
        throw ScriptError(parser_.Here(), "nested too deeply (more than " +
                                              std::to_string(kMaxNesting) + " levels)");
    }
}

Parser::NestingGuard::~NestingGuard() {
    --parser_.nesting_;
}

namespace {

// The left operand is args[0] and the right args[1]. The depth is not set here, so callers pass
// the node through Checked.
ExprPtr Binary(BinaryOp op, Pos pos, ExprPtr left, ExprPtr right) {
    auto expr = MakeExpr(ExprKind::kBinary, pos);
    expr->op = static_cast<int>(op);
    expr->args.push_back(std::move(left));
    expr->args.push_back(std::move(right));
    return expr;
}

}  // namespace

ExprPtr Parser::Or() {
    ExprPtr left = And();
    while (AtKeyword("or")) {
        // The node takes the operator's place in the source, not that of its left operand; the
        // other binary levels do the same.
        const Pos pos = PosOf(Take());
        left = Checked(Binary(BinaryOp::kOr, pos, std::move(left), And()));
    }
    return left;
}

ExprPtr Parser::And() {
    ExprPtr left = Comparison();
    while (AtKeyword("and")) {
        const Pos pos = PosOf(Take());
        left = Checked(Binary(BinaryOp::kAnd, pos, std::move(left), Comparison()));
    }
    return left;
}

ExprPtr Parser::Comparison() {
    static constexpr std::pair<const char*, BinaryOp> kOps[] = {
        {"=", BinaryOp::kEq},  {"<>", BinaryOp::kNe}, {"<", BinaryOp::kLt},
        {"<=", BinaryOp::kLe}, {">", BinaryOp::kGt},  {">=", BinaryOp::kGe}};
    ExprPtr left = Concatenation();
    for (;;) {
        BinaryOp op{};
        bool found = false;
        // No break is needed: AtOperator compares the whole token, so "<" does not match "<=" and
        // at most one row fits.
        for (const auto& [text, which] : kOps) {
            if (AtOperator(text)) {
                op = which;
                found = true;
            }
        }
        if (AtKeyword("contains") || AtKeyword("starts")) {
            op = AtKeyword("contains") ? BinaryOp::kContains : BinaryOp::kStarts;
            found = true;
        }
        if (!found) {
            return left;
        }
        const Pos pos = PosOf(Take());
        // Comparisons chain to the left: a < b = c becomes (a < b) = c.
        left = Checked(Binary(op, pos, std::move(left), Concatenation()));
    }
}

ExprPtr Parser::Concatenation() {
    ExprPtr left = Sum();
    while (AtOperator("&") || AtOperator("&&")) {
        // Read before Take, which removes the token from the queue.
        const bool spaced = Peek().text == "&&";
        const Pos pos = PosOf(Take());
        left = Checked(Binary(spaced ? BinaryOp::kConcatSpace : BinaryOp::kConcat, pos,
                              std::move(left), Sum()));
    }
    return left;
}

ExprPtr Parser::Sum() {
    ExprPtr left = Product();
    while (AtOperator("+") || AtOperator("-")) {
        const bool plus = Peek().text == "+";
        const Pos pos = PosOf(Take());
        // The left side grows with each turn, so 10 - 3 - 2 is (10 - 3) - 2, which gives 5.
        left = Checked(
            Binary(plus ? BinaryOp::kAdd : BinaryOp::kSub, pos, std::move(left), Product()));
    }
    return left;
}

ExprPtr Parser::Product() {
    ExprPtr left = Unary();
    for (;;) {
        BinaryOp op;
        if (AtOperator("*")) {
            op = BinaryOp::kMul;
        } else if (AtOperator("/")) {
            op = BinaryOp::kDiv;
        } else if (AtKeyword("mod")) {
            op = BinaryOp::kMod;
        } else {
            return left;
        }
        const Pos pos = PosOf(Take());
        // The right operand comes from Unary, so 2 * -3 needs no parentheses.
        left = Checked(Binary(op, pos, std::move(left), Unary()));
    }
}

ExprPtr Parser::Unary() {
    // A run of signs or nots recurses here without passing through Expression, so it needs a guard
    // of its own.
    const NestingGuard guard(*this);
    if (AtOperator("-")) {
        const Pos pos = PosOf(Take());
        // -2147483648 is written as a negated literal that alone would not fit.
        if (Peek().kind == TokenKind::kInteger) {
            std::uint64_t value = 0;
            if (!ParseDecimal(Peek().text, 2147483648u, value)) {
                HugeInteger(Peek(), true, pos);
            }
            // Just this one value becomes a literal here. A smaller one stays in the queue and is
            // read again below, so -5 is a negate node around the literal 5.
            if (value == 2147483648u) {
                Take();
                return MakeLiteral(std::numeric_limits<std::int32_t>::min(), pos);
            }
        }
        auto expr = MakeExpr(ExprKind::kUnary, pos);
        expr->op = static_cast<int>(UnaryOp::kNegate);
        expr->args.push_back(Unary());
        return Checked(std::move(expr));
    }
    if (AtKeyword("not")) {
        auto expr = MakeExpr(ExprKind::kUnary, PosOf(Take()));
        expr->op = static_cast<int>(UnaryOp::kNot);
        // The operand is another Unary, not a comparison, so `not a = b` is read as (not a) = b.
        expr->args.push_back(Unary());
        return Checked(std::move(expr));
    }
    return Primary();
}

std::vector<ExprPtr> Parser::Arguments() {
    std::vector<ExprPtr> args;
    ExpectOperator("(");
    if (AtOperator(")")) {
        Take();
        return args;
    }
    args.push_back(Expression());
    while (AtOperator(",")) {
        Take();
        // Tested before the next argument is parsed: 100000 are accepted, and the comma after the
        // last of them leads to the error.
        if (args.size() >= kMaxComputedEntries) {
            throw ScriptError(Here(), "a call takes at most " +
                                          std::to_string(kMaxComputedEntries) + " arguments");
        }
        args.push_back(Expression());
    }
    ExpectOperator(")");
    return args;
}

ExprPtr Parser::ListLiteral() {
    const Pos pos = PosOf(Take());  // [
    // Two tokens are needed to tell the empty property list [:] from a list whose first entry is
    // still to come.
    if (AtOperator(":") && AtOperator("]", 1)) {
        Take();
        Take();
        return MakeExpr(ExprKind::kPropList, pos);
    }
    if (AtOperator("]")) {
        Take();
        return MakeExpr(ExprKind::kList, pos);
    }
    ExprPtr first = Expression();
    // The first entry settles the kind for the whole list; from then on each entry of a property
    // list must have its colon.
    const bool propList = AtOperator(":");
    auto list = MakeExpr(propList ? ExprKind::kPropList : ExprKind::kList, pos);
    // A list of constants, the common table in a script, is kept as the
    // values themselves rather than as a node for each entry.
    auto constants = std::make_shared<List>(propList);
    bool constant = true;
    const auto add = [&](ExprPtr entry, bool isProp) {
        // Literal nodes alone count as constants. An inner list has kind kList even if all its
        // entries are constant, so [[1, 2]] has a computed entry.
        if (constant && entry->kind == ExprKind::kLiteral) {
            (isProp ? constants->props : constants->values).push_back(std::move(entry->literal));
            return;
        }
        if (constant) {
            // Back to a node for each entry, in order.
            constant = false;
            for (std::size_t i = 0; i < constants->values.size(); ++i) {
                if (propList) {
                    list->args.push_back(MakeLiteral(std::move(constants->props[i]), pos));
                }
                list->args.push_back(MakeLiteral(std::move(constants->values[i]), pos));
            }
            // A property may still be waiting for its value. In [#a: 1, #b: x], the x arrives with
            // two properties and one value stored: #a and 1 become nodes above, #b here, and x
            // follows below.
            if (propList && constants->props.size() > constants->values.size()) {
                list->args.push_back(MakeLiteral(std::move(constants->props.back()), pos));
            }
        }
        // Properties and values count separately, so a property list reaches the limit at 50000
        // pairs. A list that stays constant does not come this far.
        if (list->args.size() >= kMaxComputedEntries) {
            throw ScriptError(entry->pos, "a list written out holds at most " +
                                              std::to_string(kMaxComputedEntries) +
                                              " computed entries");
        }
        list->args.push_back(std::move(entry));
    };
    add(std::move(first), propList);
    for (;;) {
        if (propList) {
            ExpectOperator(":");
            add(Expression(), false);
        }
        if (!AtOperator(",")) {
            break;
        }
        Take();
        add(Expression(), propList);
    }
    ExpectOperator("]");
    if (constant) {
        // There are no argument nodes whose depth could matter, so Checked is not needed.
        list->literal = std::move(constants);
        return list;
    }
    return Checked(std::move(list));
}

// The arguments are the first position, the last position or null, and the source text. Positions
// are sums, so `char i + 1 of s` works without parentheses.
ExprPtr Parser::Chunk(Pos pos, ChunkType type) {
    const NestingGuard guard(*this);
    auto expr = MakeExpr(ExprKind::kChunk, pos);
    expr->op = static_cast<int>(type);
    expr->args.push_back(Sum());
    if (AtKeyword("to")) {
        Take();
        expr->args.push_back(Sum());
    } else {
        expr->args.push_back(nullptr);
    }
    ExpectKeyword("of");
    // Primary binds tightly: `char 1 of s & t` takes the character from s and then joins t. A
    // source may itself be a chunk, a recursion that the guard above counts.
    expr->args.push_back(Primary());
    return Checked(std::move(expr));
}

int Parser::TakeProperty() {
    if (Peek().kind != TokenKind::kName) {
        return -1;
    }
    // The two-word name is tried first; otherwise a property named by its first word alone would
    // match and leave the second word behind.
    if (Peek(1).kind == TokenKind::kName) {
        const int two = FindProperty(std::string(Peek().text) + " " + std::string(Peek(1).text));
        if (two >= 0) {
            Take();
            Take();
            return two;
        }
    }
    const int one = FindProperty(Peek().text);
    if (one >= 0) {
        Take();
    }
    return one;
}

ExprPtr Parser::The(Pos pos) {
    if (Peek().kind != TokenKind::kName) {
        Fail("a property name after \"the\"");
    }
    // Known properties come before the "number" and "last" forms, so a table entry with such a
    // name would win.
    if (const int property = TakeProperty(); property >= 0) {
        auto expr = MakeExpr(ExprKind::kProperty, pos);
        expr->op = property;
        return expr;
    }
    const std::string word = LowerAscii(Peek().text);
    if (word == "number" || word == "last") {
        Take();
        if (word == "number") {
            ExpectKeyword("of");
        }
        ChunkType type{};
        if (Peek().kind != TokenKind::kName || !ChunkWord(LowerAscii(Peek().text), type)) {
            if (Peek().kind == TokenKind::kName) {
                HostConstruct(pos, "the " + word + " of " + std::string(Peek().text));
            }
            Fail("chars, words, items or lines");
        }
        Take();
        if (AtKeyword("in") || AtKeyword("of")) {
            Take();
        } else {
            Fail("\"in\" or \"of\"");
        }
        // The source is a Primary that may begin with "the" again, so this path is counted too.
        // `the number of words in a & b` counts the words of a and joins b to the result.
        const NestingGuard guard(*this);
        auto expr = MakeExpr(word == "number" ? ExprKind::kChunkCount : ExprKind::kLastChunk, pos);
        expr->op = static_cast<int>(type);
        expr->args.push_back(Primary());
        return Checked(std::move(expr));
    }
    // An unknown name followed by "of" is reported as belonging to the host, whatever the name is;
    // the spelling suggestion below is for names standing alone.
    if (OneOf(word, kHostProperties) || AtKeyword("of", 1)) {
        HostConstruct(pos, "the " + std::string(Peek().text));
    }
    std::vector<std::string> known;
    for (const PropertyRow& row : Properties()) {
        known.emplace_back(row.name);
    }
    throw ScriptError(pos, "unknown property \"the " + std::string(Peek().text) + "\"" +
                               DidYouMean(Peek().text, known) + " (help properties lists them)");
}

ExprPtr Parser::Primary() {
    // This reference is good until the first Take, so the position is copied now and the word
    // below is copied before its token goes.
    const Token& token = Peek();
    const Pos pos = PosOf(token);
    switch (token.kind) {
        case TokenKind::kInteger: {
            std::uint64_t value = 0;
            // 2147483648 is too large here; Unary accepts it after a minus sign before Primary
            // sees it.
            if (!ParseDecimal(token.text, 2147483647u, value)) {
                HugeInteger(token, false, pos);
            }
            Take();
            return MakeLiteral(static_cast<std::int32_t>(value), pos);
        }
        case TokenKind::kFloat:
            return MakeLiteral(Take().number, pos);
        case TokenKind::kString:
            return MakeLiteral(MakeText(std::string(Take().text)), pos);
        case TokenKind::kSymbol:
            return MakeLiteral(Symbol{std::string(Take().text)}, pos);
        case TokenKind::kOperator:
            // Parentheses leave no node behind, so (5) is still a literal and keeps a list
            // constant.
            if (token.text == "(") {
                Take();
                ExprPtr inner = Expression();
                ExpectOperator(")");
                return inner;
            }
            if (token.text == "[") {
                return ListLiteral();
            }
            Fail("a value");
        case TokenKind::kName:
            break;
        case TokenKind::kNewline:
        case TokenKind::kEnd:
        case TokenKind::kError:
            Fail("a value");
    }
    const std::string word = LowerAscii(token.text);
    Value constant;
    if (Constant(word, constant)) {
        Take();
        return MakeLiteral(std::move(constant), pos);
    }
    if (word == "the") {
        Take();
        return The(pos);
    }
    if (word == "xtra") {
        const NestingGuard guard(*this);
        Take();
        auto expr = MakeExpr(ExprKind::kXtra, pos);
        expr->args.push_back(Primary());
        return Checked(std::move(expr));
    }
    ChunkType type{};
    // Plural words such as "chars" do not start a chunk; they go on to the checks below.
    if (ChunkWord(word, type) && word.back() != 's') {
        Take();
        return Chunk(pos, type);
    }
    // Tested before the reserved words, so that a host word gets the message that explains it
    // rather than a plain syntax error.
    if (OneOf(word, kHostWords)) {
        HostConstruct(pos, "\"" + std::string(token.text) + "\"");
    }
    if (IsReservedWord(word)) {
        Fail("a value");
    }
    // Spacing is not looked at, so `foo (1)` is a call just as `foo(1)` is.
    if (AtOperator("(", 1)) {
        auto expr = MakeExpr(ExprKind::kCall, pos);
        expr->name = std::string(Take().text);
        expr->args = Arguments();
        RefuseLaterSyntax();
        return Checked(std::move(expr));
    }
    // Any other name becomes a variable; whether it has a value is not checked during parsing.
    auto expr = MakeExpr(ExprKind::kVariable, pos);
    expr->name = std::string(Take().text);
    RefuseLaterSyntax();
    return expr;
}

// `rec.level` and `list[2]` right after a name or a call's closing
// parenthesis are later hosts' syntax: one clear message, at that place.
void Parser::RefuseLaterSyntax() {
    const Token& next = Peek();
    // The bracket must touch the token before it. With x at column 5 the end column is 6, so
    // `x[1]` is refused, while in `x [1]` the bracket stands at 7 and is left to the caller.
    if (next.kind == TokenKind::kOperator && next.text == "[" && next.line == takenLine_ &&
        next.column == takenEndColumn_) {
        throw ScriptError(PosOf(next), kLaterSyntaxMessage);
    }
}

}  // namespace ferrodex::runner
