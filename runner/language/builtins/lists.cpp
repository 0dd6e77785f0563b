// Lists and property lists: positions from 1, properties matched as = does,
// a sorted list kept sorted by add and addProp.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "runner/language/builtins/groups.h"
#include "runner/language/parser.h"

namespace ferrodex::runner::builtins {
namespace {

// The list a call works on, its first argument, and the checks on it.
class ListArg {
public:
    explicit ListArg(BuiltinCall& call) : call_(call), list_(Check(call)), l(*list_) {}

    // Called before anything in the list is touched, so a call on the wrong sort of list leaves it
    // unchanged. NeedProps is its counterpart.
    void NeedLinear() const {
        if (l.isPropList) {
            throw ScriptError(call_.pos, call_.name + "() needs a linear list; use addProp");
        }
    }
    void NeedProps() const {
        if (!l.isPropList) {
            throw ScriptError(call_.pos,
                              call_.name + "() needs a property list, got a linear list");
        }
    }
    // Turns a script's position from 1 into an index from 0. The limit is passed apart from the
    // list's size because addAt may also name the place just past the end: in a list of 3 with
    // limit 4, position 4 gives index 3. The error text still reports the real size.
    std::size_t Position(const Value& v, std::size_t limit) const {
        const auto* i = std::get_if<std::int32_t>(&v);
        if (i == nullptr) {
            throw call_.WrongKind("an integer position", v);
        }
        // Zero and negatives are refused before the cast to an unsigned size; a 0 let through
        // would wrap to a huge index at the subtraction below.
        if (*i < 1 || static_cast<std::size_t>(*i) > limit) {
            throw call_.Failure("index " + std::to_string(*i) + " is out of range (the list has " +
                                std::to_string(l.values.size()) + " entries)");
        }
        return static_cast<std::size_t>(*i) - 1;
    }
    // Checks the size the list is about to have and changes nothing itself. Callers run it before
    // they insert or resize, so a refused call leaves the list as it was.
    void Grow(std::size_t size) const {
        if (size > kMaxListEntries) {
            throw call_.Failure("a list holds at most " + std::to_string(kMaxListEntries) +
                                " entries");
        }
    }
    // Positions from 1; 0 when absent.
    std::size_t FindValue(const Value& v) const { return Find(l.values, v); }
    // Counts from 1 with 0 for absent, like FindValue, so callers subtract 1 before they index
    // props or values.
    std::size_t FindProp(const Value& p) const { return l.FindProp(p); }
    // Builds the error without throwing it; the caller writes the throw, which keeps the end of
    // its branch plain to see.
    ScriptError Missing(const Value& p) const {
        return call_.Failure("the list has no property " + ShownForm(p, 64));
    }
    // The index from 0 at which key belongs among keys already ordered by Less. upper_bound goes
    // past equal entries, so a new one lands after those already there: 2 in [1, 2, 2, 3] gives 3.
    // On keys that are not in order the result means nothing, so callers test the sorted flag
    // first.
    static std::size_t SortedPlace(const Value& key, const std::vector<Value>& keys) {
        return static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), key, Less) -
                                        keys.begin());
    }
    // Takes an index from 0, unlike what the Find methods return. It can be const, as the other
    // methods are, because l is a reference: a const ListArg still changes the list it refers to.
    void EraseAt(std::size_t at) const { l.EraseAt(at); }

private:
    // Runs while list_ is being initialised, so a first argument that is no list throws before l
    // is bound. The handle is returned by value, which gives list_ a hold of its own.
    static ListHandle Check(BuiltinCall& call) {
        const auto* handle = std::get_if<ListHandle>(&call.args[0]);
        if (handle == nullptr) {
            throw call.WrongKind("a list first", call.args[0]);
        }
        return *handle;
    }
    // A scan from the front with the language's own equality; of several equal entries the first
    // is found.
    static std::size_t Find(const std::vector<Value>& in, const Value& v) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (Equal(in[i], v)) {
                return i + 1;
            }
        }
        return 0;
    }

    // A reference, so a ListArg must not outlive the call it was made from.
    BuiltinCall& call_;
    ListHandle list_;  // held: a call may drop the caller's hold

public:
    // Must stay declared after list_: members are initialised in the order of their declaration,
    // and l is bound to what list_ points to.
    List& l;
};

// The arguments are moved, not copied, into the new list, so call.args holds moved-from values
// afterwards. With no arguments the list is empty.
Value ListOf(BuiltinCall& call) {
    ListHandle list = call.context.NewList(false);
    list->values.assign(std::make_move_iterator(call.args.begin()),
                        std::make_move_iterator(call.args.end()));
    return list;
}

Value Count(BuiltinCall& call) {
    const ListArg a(call);
    return static_cast<std::int32_t>(a.l.values.size());
}

// On a property list this gives the value at that position; GetPropAt gives the property there.
Value GetAt(BuiltinCall& call) {
    const ListArg a(call);
    return a.l.values[a.Position(call.args[1], a.l.values.size())];
}

Value SetAt(BuiltinCall& call) {
    const ListArg a(call);
    const auto* i = std::get_if<std::int32_t>(&call.args[1]);
    // Only a linear list can grow this way; a property list would need properties for the gap, so
    // there a position past the end falls to the error in Position. The test for above 0 comes
    // before the cast to unsigned.
    if (!a.l.isPropList && i != nullptr && *i > 0 &&
        static_cast<std::size_t>(*i) > a.l.values.size()) {
        // Past the end of a linear list: VOIDs fill the gap.
        a.Grow(static_cast<std::size_t>(*i));
        // After this the position is inside the list and the common store below accepts it: setAt
        // on [1, 2] with position 5 and value 9 gives [1, 2, VOID, VOID, 9].
        a.l.values.resize(static_cast<std::size_t>(*i), Value(Void{}));
    }
    a.l.values[a.Position(call.args[1], a.l.values.size())] = std::move(call.args[2]);
    // The new value may break the order, so later adds must stop relying on it; they go to the end
    // until the list is sorted again.
    a.l.sorted = false;
    return Void{};
}

// Puts the value last even in a sorted list, which is why the sorted flag has to be dropped. Add
// is the one that respects the order.
Value Append(BuiltinCall& call) {
    const ListArg a(call);
    a.NeedLinear();
    a.Grow(a.l.values.size() + 1);
    a.l.values.push_back(std::move(call.args[1]));
    a.l.sorted = false;
    return Void{};
}

Value Add(BuiltinCall& call) {
    const ListArg a(call);
    a.NeedLinear();
    a.Grow(a.l.values.size() + 1);
    // In a sorted list the place is searched by Less, so the flag may stay set after the insert.
    // Naming the argument twice in one call is fine: std::move is only a cast, and the value is
    // moved inside insert, after SortedPlace has read it.
    if (a.l.sorted) {
        a.l.values.insert(a.l.values.begin() + static_cast<std::ptrdiff_t>(
                                                   ListArg::SortedPlace(call.args[1], a.l.values)),
                          std::move(call.args[1]));
    } else {
        a.l.values.push_back(std::move(call.args[1]));
    }
    return Void{};
}

Value AddAt(BuiltinCall& call) {
    const ListArg a(call);
    a.NeedLinear();
    // The limit is one more than the size, so a value can be inserted after the last entry; on an
    // empty list position 1 is accepted.
    const std::size_t at = a.Position(call.args[1], a.l.values.size() + 1);
    a.Grow(a.l.values.size() + 1);
    a.l.values.insert(a.l.values.begin() + static_cast<std::ptrdiff_t>(at),
                      std::move(call.args[2]));
    a.l.sorted = false;
    return Void{};
}

Value DeleteAt(BuiltinCall& call) {
    ListArg a(call);
    a.EraseAt(a.Position(call.args[1], a.l.values.size()));
    return Void{};
}

// In a property list the search is by value and the answer is the property beside it: for [#a: 5,
// #b: 7] and 7 it is #b. An absent value gives the integer 0 in both sorts of list.
Value GetOne(BuiltinCall& call) {
    const ListArg a(call);
    const std::size_t at = a.FindValue(call.args[1]);
    if (a.l.isPropList) {
        return at == 0 ? Value(std::int32_t{0}) : a.l.props[at - 1];
    }
    return static_cast<std::int32_t>(at);
}

// Unlike GetOne this answers with the position for a property list too.
Value GetPos(BuiltinCall& call) {
    const ListArg a(call);
    return static_cast<std::int32_t>(a.FindValue(call.args[1]));
}

// Removes one entry at most, and an absent value is no error.
Value DeleteOne(BuiltinCall& call) {
    ListArg a(call);
    const std::size_t at = a.FindValue(call.args[1]);
    if (at > 0) {
        a.EraseAt(at - 1);
    }
    return Void{};
}

Value GetLast(BuiltinCall& call) {
    const ListArg a(call);
    // back() on an empty vector is undefined, hence the test first.
    return a.l.values.empty() ? Value(Void{}) : a.l.values.back();
}

// The shared body of getProp and getaProp, which differ only when nothing is found: lenient
// answers VOID where the other throws.
Value ReadProp(BuiltinCall& call, bool lenient) {
    const ListArg a(call);
    if (!a.l.isPropList) {
        // On a linear list these read by position.
        const auto* i = std::get_if<std::int32_t>(&call.args[1]);
        // Makes the same tests as Position beforehand, since Position would throw. On a list of 3,
        // index 4 gives VOID from getaProp and an error from getProp; an index that is not an
        // integer is treated likewise.
        if (lenient &&
            (i == nullptr || *i < 1 || static_cast<std::size_t>(*i) > a.l.values.size())) {
            return Void{};
        }
        return a.l.values[a.Position(call.args[1], a.l.values.size())];
    }
    const std::size_t at = a.FindProp(call.args[1]);
    if (at == 0) {
        if (lenient) {
            return Void{};
        }
        throw a.Missing(call.args[1]);
    }
    // props and values run in parallel, so a position found in one is good for the other.
    return a.l.values[at - 1];
}

Value GetProp(BuiltinCall& call) {
    return ReadProp(call, false);
}

Value GetAProp(BuiltinCall& call) {
    return ReadProp(call, true);
}

// Both checks run before the moves, so a refused call leaves the list and the arguments intact. No
// equal property is looked for here: WriteProp has already searched when it calls, while AddProp
// has not.
void InsertProp(const ListArg& a, Value& prop, Value& value) {
    a.NeedProps();
    a.Grow(a.l.values.size() + 1);
    std::size_t at = a.l.values.size();
    // A sorted property list is ordered by its properties, not its values, so the place is
    // searched in props; otherwise the pair goes to the end.
    if (a.l.sorted) {
        at = ListArg::SortedPlace(prop, a.l.props);
    }
    a.l.InsertProp(at, std::move(prop), std::move(value));
}

// setProp refuses a property the list lacks; setaProp adds it.
Value WriteProp(BuiltinCall& call, bool adds) {
    const ListArg a(call);
    // On a linear list both forms write by position and neither extends it: setaProp past the end
    // is an error, where setAt would fill the gap.
    if (!a.l.isPropList) {
        a.l.values[a.Position(call.args[1], a.l.values.size())] = std::move(call.args[2]);
        return Void{};
    }
    const std::size_t at = a.FindProp(call.args[1]);
    if (at > 0) {
        // Replacing a value cannot disturb a sorted property list, since the order rests on the
        // properties.
        a.l.values[at - 1] = std::move(call.args[2]);
        return Void{};
    }
    if (!adds) {
        throw a.Missing(call.args[1]);
    }
    InsertProp(a, call.args[1], call.args[2]);
    return Void{};
}

Value SetProp(BuiltinCall& call) {
    return WriteProp(call, false);
}

Value SetAProp(BuiltinCall& call) {
    return WriteProp(call, true);
}

Value AddProp(BuiltinCall& call) {
    const ListArg a(call);
    InsertProp(a, call.args[1], call.args[2]);
    return Void{};
}

// The two sorts of list treat a miss differently: a position outside a linear list is an error,
// while an absent property is passed over in silence.
Value DeleteProp(BuiltinCall& call) {
    ListArg a(call);
    if (!a.l.isPropList) {
        a.EraseAt(a.Position(call.args[1], a.l.values.size()));
        return Void{};
    }
    const std::size_t at = a.FindProp(call.args[1]);
    if (at > 0) {
        a.EraseAt(at - 1);
    }
    return Void{};
}

// Absent is VOID here, not the 0 that getPos gives.
Value FindPos(BuiltinCall& call) {
    const ListArg a(call);
    a.NeedProps();
    const std::size_t at = a.FindProp(call.args[1]);
    return at == 0 ? Value(Void{}) : Value(static_cast<std::int32_t>(at));
}

// The first position whose value (in a property list, property) is not
// below the one sought: where it is, or would go, in a sorted list;
// count + 1 past the end.
Value FindPosNear(BuiltinCall& call) {
    const ListArg a(call);
    const std::vector<Value>& keys = a.l.isPropList ? a.l.props : a.l.values;
    std::size_t at = 0;
    // Walks from the front and does not consult the sorted flag. For [10, 20, 30], 25 passes two
    // entries and gives 3, and 40 gives 4. Among equal entries it stops at the first, while
    // SortedPlace goes past the last.
    while (at < keys.size() && Less(keys[at], call.args[1])) {
        ++at;
    }
    return static_cast<std::int32_t>(at + 1);
}

Value GetPropAt(BuiltinCall& call) {
    const ListArg a(call);
    a.NeedProps();
    return a.l.props[a.Position(call.args[1], a.l.props.size())];
}

Value Sort(BuiltinCall& call) {
    const ListArg a(call);
    List& l = a.l;
    if (l.isPropList) {
        // Indexes are sorted instead of the pairs, so that one order can be applied to both
        // vectors and the list is untouched while comparisons run. Properties #c, #a, #b give the
        // order 1, 2, 0.
        std::vector<std::size_t> order(l.values.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            CheckWalkInterrupt();
            return Less(l.props[x], l.props[y]);
        });
        std::vector<Value> props;
        std::vector<Value> values;
        // The entries are moved out only now that the order is complete; an interrupt during the
        // sort comes before any move.
        for (std::size_t i : order) {
            props.push_back(std::move(l.props[i]));
            values.push_back(std::move(l.values[i]));
        }
        l.props.swap(props);
        l.values.swap(values);
        // The properties were replaced directly through the vector, so the list is told once the
        // new order is in place.
        l.PropsChanged();
    } else {
        // A copy is sorted: an interrupted sort leaves the list as it was.
        std::vector<Value> values = l.values;
        // Stable, so entries that Less holds equal, such as "a" and "A", keep their order. The
        // interrupt is checked at every comparison because a long sort has no other point to stop
        // at.
        std::stable_sort(values.begin(), values.end(), [](const Value& x, const Value& y) {
            CheckWalkInterrupt();
            return Less(x, y);
        });
        l.values.swap(values);
    }
    // The flag that add and addProp rely on is set here, after both branches have finished; a sort
    // cut short by an exception does not reach it.
    l.sorted = true;
    return Void{};
}

Value Duplicate(BuiltinCall& call) {
    // Made for its check: an argument that is not a list is refused before the copy starts.
    const ListArg a(call);
    // Nested lists are copied too, as Lingo's duplicate does.
    return DeepCopy(call.args[0],
                    [&call](bool propList) { return call.context.NewList(propList); });
}

// A most-arguments count of -1 stands for no upper limit, as list(a, b, ...) needs.
constexpr BuiltinRow kRows[] = {
    {"list", 0, -1, ListOf, "list(a, b, ...)", "a new linear list of the values"},
    {"count", 1, 1, Count, "count(list)", "the number of entries"},
    {"getAt", 2, 2, GetAt, "getAt(list, n)", "entry n, from 1"},
    {"setAt", 3, 3, SetAt, "setAt list, n, value",
     "puts value at n; past the end of a linear list VOIDs fill the gap"},
    {"append", 2, 2, Append, "append list, value", "adds value at the end of a linear list"},
    {"add", 2, 2, Add, "add list, value", "adds value: in order in a sorted list, else at the end"},
    {"addAt", 3, 3, AddAt, "addAt list, n, value", "inserts value at position n"},
    {"deleteAt", 2, 2, DeleteAt, "deleteAt list, n", "removes entry n"},
    {"getOne", 2, 2, GetOne, "getOne(list, value)",
     "the position of value (in a property list its property); 0 when absent"},
    {"getPos", 2, 2, GetPos, "getPos(list, value)", "the position of value; 0 when absent"},
    {"getLast", 1, 1, GetLast, "getLast(list)", "the last entry (VOID for [])"},
    {"getProp", 2, 2, GetProp, "getProp(plist, prop)",
     "the value of prop; an error when the list lacks it"},
    {"setProp", 3, 3, SetProp, "setProp plist, prop, value",
     "sets prop's value; an error when the list lacks it"},
    {"getaProp", 2, 2, GetAProp, "getaProp(plist, prop)", "the value of prop; VOID when absent"},
    {"setaProp", 3, 3, SetAProp, "setaProp plist, prop, value",
     "sets prop's value, adding prop when absent"},
    {"addProp", 3, 3, AddProp, "addProp plist, prop, value",
     "adds prop and value, in order in a sorted list"},
    {"deleteProp", 2, 2, DeleteProp, "deleteProp plist, prop", "removes prop and its value"},
    {"findPos", 2, 2, FindPos, "findPos(plist, prop)", "the position of prop; VOID when absent"},
    {"findPosNear", 2, 2, FindPosNear, "findPosNear(sortedList, value)",
     "the position of value (a property list's property) or of the first entry above it"},
    {"getPropAt", 2, 2, GetPropAt, "getPropAt(plist, n)", "the property at position n"},
    {"sort", 1, 1, Sort, "sort list", "sorts by value (a property list by property), for good"},
    {"duplicate", 1, 1, Duplicate, "duplicate(list)", "a copy, nested lists copied too"},
    {"deleteOne", 2, 2, DeleteOne, "deleteOne list, value",
     "removes the first entry equal to value"},
};

}  // namespace

std::span<const BuiltinRow> ListRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
