// The language's values on their own: symbols, the property index against
// a plain search, chunks against a plain split, walks over shared and
// self-holding lists, the shown forms, and releases counted by the
// program's own operator new.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "runner/language/chunks.h"
#include "runner/language/interpreter.h"
#include "runner/language/session.h"
#include "runner/language/value.h"

namespace ferrodex::runner {
namespace {

// Only the values are filled in. For a property list the caller must add as many props itself, or
// go through InsertProp, so that the two rows stay the same length.
ListHandle MakeList(bool propList, std::vector<Value> values = {}) {
    auto list = std::make_shared<List>(propList);
    list->values = std::move(values);
    return list;
}

// a = [a, a], `levels` times from [1]: 2^levels entries at the bottom.
ListHandle SharedTower(int levels, Value leaf = std::int32_t{1}) {
    // The leaf sits in the innermost list, and each turn adds one list holding two handles to the
    // one before. SharedTower(2) is [[[1], [1]], [[1], [1]]] when written out but only three lists
    // in memory, so a tower of 60 levels is cheap to build and hopeless to walk path by path.
    ListHandle a = MakeList(false, {std::move(leaf)});
    for (int i = 0; i < levels; ++i) {
        a = MakeList(false, {a, a});
    }
    return a;
}

// ---- symbols

TEST(Symbols, OneKeyForEverySpellingOfANameAndEachKeepsItsOwn) {
    const Symbol lower("width");
    const Symbol mixed("WiDtH");
    const Symbol other("height");
    EXPECT_EQ(lower.Key(), mixed.Key());
    EXPECT_NE(lower.Key(), other.Key());
    EXPECT_EQ(mixed.Name(), "WiDtH");
    EXPECT_EQ(Symbol("width").Name(), "width");
    EXPECT_TRUE(Equal(lower, mixed));
    EXPECT_FALSE(Equal(lower, other));
    // A name spelt only by symbols since released gets a key again, equal
    // for its spellings.
    { const Symbol once("fleeting_Name"); }
    const Symbol again("FLEETING_name");
    EXPECT_EQ(again.Key(), Symbol("fleeting_name").Key());
    EXPECT_NE(again.Key(), lower.Key());
}

// ---- the property index

// Keys of every kind the index hashes, equal across kinds where Equal says
// so (1 and 1.0, 0.0 and -0.0, case variants), and kinds it does not.
std::vector<Value> KeyPool() {
    std::vector<Value> keys;
    // Each turn adds a symbol in two spellings, a string of the same letters, and a number as an
    // integer and as a double, so many keys drawn later are duplicates of a key that looks
    // different.
    for (int i = 0; i < 40; ++i) {
        keys.emplace_back(Symbol("k" + std::to_string(i)));
        keys.emplace_back(Symbol("K" + std::to_string(i)));
        keys.emplace_back(MakeText("k" + std::to_string(i)));
        keys.emplace_back(std::int32_t{i});
        keys.emplace_back(static_cast<double>(i));
    }
    // Equal to 0.0 although its bits differ, so a hash taken over the raw bits would put the two
    // in different places.
    keys.emplace_back(-0.0);
    keys.emplace_back(0.5);
    keys.emplace_back(Void{});
    // The length is given because a string made from the literal alone would end at the zero byte
    // and hold just "z".
    keys.emplace_back(MakeText(std::string("z\0Z", 3)));
    keys.emplace_back(MakeList(false, {std::int32_t{1}}));
    keys.emplace_back(MakeList(false, {1.0}));
    return keys;
}

// The yardstick for FindProp: the place of the first equal property counted from 1, or 0 when
// there is none. With duplicates the lowest place wins.
std::size_t PlainFind(const List& list, const Value& prop) {
    for (std::size_t i = 0; i < list.props.size(); ++i) {
        if (Equal(list.props[i], prop)) {
            return i + 1;
        }
    }
    return 0;
}

// Random changes through the list's members and behind them (the size
// changing, or PropsChanged), each followed by look-ups of every key: the
// index always finds what a plain search finds, duplicates included.
TEST(PropertyIndex, FindsWhatAPlainSearchFindsThroughEveryChange) {
    const std::vector<Value> keys = KeyPool();
    // A fixed seed, so a step named in a failure comes round again on the next run with the same
    // standard library.
    std::mt19937 random(7);
    // Gives 0 to n - 1, so n must be at least 1: for 0 the subtraction would wrap round to the
    // largest size. That is why the erasing cases look at the size first.
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    List list(true);
    for (int step = 0; step < 3000; ++step) {
        const std::size_t size = list.props.size();
        // Five of the eight cases add an entry and two take one away, so the list gains about
        // three entries in eight steps and keeps passing through many sizes.
        switch (pick(8)) {
            case 0:
            case 1:
            case 2:
                list.InsertProp(size, keys[pick(keys.size())], std::int32_t{step});
                break;
            case 3:
                // The place may equal size, which appends. Any lower place shifts the entries
                // after it, so the places the index holds for them must shift too.
                list.InsertProp(pick(size + 1), keys[pick(keys.size())], std::int32_t{step});
                break;
            case 4:
                if (size > 0) {
                    // EraseAt counts from 0, unlike the places FindProp answers, so size - 1 is
                    // the last entry.
                    list.EraseAt(size - 1);
                }
                break;
            case 5:
                if (size > 0) {
                    list.EraseAt(pick(size));
                }
                break;
            case 6:
                // Behind the index's back: a change of size is noticed.
                list.props.push_back(keys[pick(keys.size())]);
                // The value goes in along with the property, since the later EraseAt and
                // InsertProp calls work on a list whose two rows match.
                list.values.emplace_back(Void{});
                break;
            case 7:
                if (size > 1) {
                    std::swap(list.props[0], list.props[size - 1]);
                    // A swap leaves the size as it was, so the change cannot be noticed by
                    // counting; whoever reorders props directly has to say so.
                    list.PropsChanged();
                }
                break;
        }
        if (list.props.size() > 120) {
            // Cut back from 121 or so to 10 one entry at a time, after which growth starts again.
            // The look-ups below see only the shortened list.
            while (list.props.size() > 10) {
                list.EraseAt(list.props.size() - 1);
            }
        }
        for (const Value& key : keys) {
            // Keys that are absent are asked for as well, so a stale entry left by an erase shows
            // up as a place where 0 is expected.
            ASSERT_EQ(list.FindProp(key), PlainFind(list, key))
                << "step " << step << ", key " << ShownForm(key, 20) << ", size "
                << list.props.size();
        }
    }
}

// ---- chunks

// Chunk `index` as a plain split finds it: items and lines split at every
// separator (none in an empty string), words as runs of other bytes.
std::string PlainChunk(const std::string& text, ChunkType type, char delimiter, int index) {
    std::vector<std::string> chunks;
    if (type == ChunkType::kWord) {
        std::string word;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (!word.empty()) {
                    chunks.push_back(word);
                }
                word.clear();
            } else {
                word += c;
            }
        }
        // The last word may have no blank after it, so it is added here.
        if (!word.empty()) {
            chunks.push_back(word);
        }
    } else if (!text.empty()) {
        // The delimiter counts for items alone. Lines end at a carriage return, so a line feed
        // stays inside the line, although it separates words.
        const char separator = type == ChunkType::kLine ? '\r' : delimiter;
        std::string field;
        for (char c : text) {
            if (c == separator) {
                chunks.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // Added even when empty: with a comma as delimiter "a," has two items, "a" and an empty
        // one.
        chunks.push_back(field);
    }
    // Index 0 and an index past the last chunk give the empty string, just as an empty item does.
    return index >= 1 && static_cast<std::size_t>(index) <= chunks.size()
               ? chunks[static_cast<std::size_t>(index) - 1]
               : std::string();
}

// Look-ups in order, repeated, backwards and at random, on strings that
// change between them (in place through Own, and replaced): the place
// remembered never answers what a fresh scan would not.
TEST(Chunks, ResumedLookUpsAgreeWithAPlainSplit) {
    std::mt19937 random(11);
    // A brace list adds no terminator, so the nine entries match the 0 to 8 drawn below, and the
    // zero byte is there on purpose.
    const char alphabet[] = {'a', 'b', ',', ':', ' ', '\t', '\r', '\n', '\0'};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const auto length = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < length; ++i) {
            bytes += alphabet[std::uniform_int_distribution<std::size_t>(0, 8)(random)];
        }
        Text text(bytes);
        for (ChunkType type : {ChunkType::kWord, ChunkType::kItem, ChunkType::kLine}) {
            for (char delimiter : {',', ':'}) {
                std::vector<int> order;
                for (int i = 0; i <= 12; ++i) {
                    order.push_back(i);
                }
                // After the climb to 12 this goes back to 3, asks for it again, then goes back
                // further to 1.
                order.push_back(3);
                order.push_back(3);
                order.push_back(1);
                order.push_back(std::uniform_int_distribution<int>(0, 12)(random));
                for (int index : order) {
                    ChunkSpan span;
                    const std::string& held = text.Bytes();
                    const bool found = FindChunks(held, type, delimiter, index, index, span, &held);
                    const std::string got =
                        found ? held.substr(span.start, span.stop - span.start) : "";
                    ASSERT_EQ(got, PlainChunk(held, type, delimiter, index))
                        << "round " << round << " index " << index;
                    // The count must come out the same with the string's address given and without
                    // it, also between look-ups of single chunks.
                    ASSERT_EQ(CountChunks(held, type, delimiter, &held),
                              CountChunks(held, type, delimiter));
                }
                // Changed in place: what was remembered goes.
                text.Own() += delimiter;
                // With ',' the text "a b" becomes "a b,tail": still two words, but the last has
                // changed, and one more item. A place or count kept from before would be wrong for
                // the next turn.
                text.Own() += "tail";
            }
        }
    }
}

TEST(Chunks, PaddingPastTheCapIsRefusedBeforeItIsBuilt) {
    const std::size_t before = AllocatedBytes();
    EXPECT_THROW(
        PutIntoChunk("a", ChunkType::kItem, ',', 2000000000, 2000000000, "x", PutMode::kInto),
        WalkStopped);
    // Item 2000000000 of "a" needs 1999999999 commas before it, so staying under 1 MiB shows that
    // the size was judged before any padding was made.
    EXPECT_LT(AllocatedBytes() - before, std::size_t{1} << 20);
    // At the cap itself, it is built.
    const std::string made = PutIntoChunk("", ChunkType::kItem, ',', kMaxStringBytes,
                                          kMaxStringBytes, "", PutMode::kInto);
    // Item n of an empty string needs n - 1 delimiters before it: putting "" into item 3 gives
    // ",,", two bytes.
    EXPECT_EQ(made.size(), kMaxStringBytes - 1);
}

TEST(Search, FindsWhereAPlainCaseFoldedSearchFinds) {
    std::mt19937 random(5);
    const char alphabet[] = {'a', 'A', 'b', 'B', '\0', '\xc1', '\xe1'};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::string part;
        // The length is drawn once, in the loop's initialiser, and counted down from there.
        for (int i = std::uniform_int_distribution<int>(0, 12)(random); i > 0; --i) {
            text += alphabet[std::uniform_int_distribution<std::size_t>(0, 6)(random)];
        }
        for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) {
            part += alphabet[std::uniform_int_distribution<std::size_t>(0, 6)(random)];
        }
        const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                       [](char x, char y) { return LowerChar(x) == LowerChar(y); });
        // std::search answers the end for no match, but an empty part matches at the start, which
        // in an empty text is the end as well. So "" in "" is expected at 0, and "a" in "" at
        // npos.
        const std::size_t expected = found == text.end() && !part.empty()
                                         ? std::string_view::npos
                                         : static_cast<std::size_t>(found - text.begin());
        ASSERT_EQ(FindIgnoringCase(text, part), expected)
            << ShownForm(MakeText(text), 20) << " " << ShownForm(MakeText(part), 20);
    }
}

// ---- walks over shared lists

TEST(Walks, SharedSublistsCompareOncePerPair) {
    // Each tower is 61 lists with 2^60 paths to the bottom, so the test ends only if a pair of
    // lists already compared is not walked again.
    const ListHandle a = SharedTower(60);
    const ListHandle b = SharedTower(60);
    EXPECT_TRUE(Equal(a, b));
    const ListHandle c = SharedTower(60, std::int32_t{2});
    EXPECT_FALSE(Equal(a, c));
    // One leaf differs, behind the last of the shared paths.
    ListHandle d = MakeList(false, {std::int32_t{1}});
    ListHandle e = MakeList(false, {std::int32_t{1}});
    for (int i = 0; i < 60; ++i) {
        d = MakeList(false, {d, d});
        // Only the outermost list of e, made in the last turn, gets [1, 2] as its second entry.
        // Its first entry equals that of d all the way down, so the difference is met only after
        // the shared part.
        e = MakeList(false, {e, i == 59 ? Value(MakeList(false, {std::int32_t{1}, 2})) : e});
    }
    EXPECT_FALSE(Equal(d, e));
}

TEST(Walks, ListsHoldingThemselvesCompareByWhatTheyHold) {
    // l = [l] and m = [[m]] unfold alike; n = [n, 1] does not.
    const ListHandle l = MakeList(false);
    l->values.emplace_back(l);
    const ListHandle m = MakeList(false);
    m->values.emplace_back(MakeList(false, {m}));
    const ListHandle n = MakeList(false);
    n->values.emplace_back(n);
    n->values.emplace_back(std::int32_t{1});
    EXPECT_TRUE(Equal(l, m));
    EXPECT_FALSE(Equal(l, n));
    // Cycles whose shared lists come round out of step: [x] against [[p]],
    // x = [y], y = [x], p = [q], q = [p], with y and q held once.
    const ListHandle x = MakeList(false);
    x->values.emplace_back(MakeList(false, {x}));
    const ListHandle p = MakeList(false);
    p->values.emplace_back(MakeList(false, {p}));
    EXPECT_TRUE(Equal(MakeList(false, {x}), MakeList(false, {MakeList(false, {p})})));
    // x is now [y, 0] while the lists on the other side still hold one entry each, so the
    // unfoldings part.
    x->values.emplace_back(std::int32_t{0});
    EXPECT_FALSE(Equal(MakeList(false, {x}), MakeList(false, {MakeList(false, {p})})));
    // A list that holds a handle to itself is never released by counting, so each cycle is opened
    // by hand. The lists inside x and p go with them.
    for (const ListHandle& cycle : {l, m, n, x, p}) {
        cycle->values.clear();
    }
}

TEST(Walks, ShownFormsStopAtTheCapAndMessagesAreCut) {
    const ListHandle a = SharedTower(60);
    EXPECT_THROW(PutForm(a), WalkStopped);
    EXPECT_THROW(StringForm(a), WalkStopped);
    EXPECT_THROW(PutForm(a, StringStyle::kLingo), WalkStopped);
    const std::string shown = ShownForm(a, 24);
    // The tower opens with 61 brackets before its first number, so the text is cut while still
    // opening lists.
    EXPECT_EQ(shown, std::string("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[") + "...");
    // 2000 entries sharing one big string ask for far more than the cap.
    const Text big(std::string(std::size_t{1} << 20, 'x'));
    const ListHandle many = MakeList(false, std::vector<Value>(2000, big));
    // Taken once the big string and the list exist, so what is measured below is only what PutForm
    // adds while it runs.
    const std::size_t before = StartPeak();
    EXPECT_THROW(PutForm(many), WalkStopped);
    EXPECT_LT(PeakLiveBytes() - before, 3 * kMaxStringBytes);
}

TEST(Walks, StopOnTheInterrupt) {
    volatile std::sig_atomic_t flag = 0;
    // The walks below take no flag as an argument; they see it through this object, which
    // therefore has to stay alive, and named, to the end of the test.
    const WalkInterrupt walks(&flag);
    const ListHandle a = SharedTower(20);
    const ListHandle b = SharedTower(20);
    const ListHandle flat = MakeList(false, std::vector<Value>(1000, std::int32_t{1}));
    EXPECT_TRUE(Equal(a, b));
    EXPECT_NO_THROW(DeepCopy(a, [](bool p) { return std::make_shared<List>(p); }));
    flag = 1;
    EXPECT_THROW(Equal(a, b), WalkStopped);
    EXPECT_THROW(PutForm(flat), WalkStopped);
    EXPECT_THROW(DeepCopy(flat, [](bool p) { return std::make_shared<List>(p); }), WalkStopped);
    EXPECT_THROW(CheckWalkInterrupt(), WalkStopped);
    // Without the interrupt the answer would be 2. Even a search this short looks at the flag.
    EXPECT_THROW(FindIgnoringCase("xxab", "AB"), WalkStopped);
    // Messages are shown whatever the interrupt.
    EXPECT_EQ(ShownForm(flat, 4), "[1, 1, 1...");
}

TEST(Walks, DeepCopySharesTheCopyOfASharedList) {
    const ListHandle a = SharedTower(40);
    int made = 0;
    const Value copy = DeepCopy(a, [&](bool p) {
        ++made;
        return std::make_shared<List>(p);
    });
    // One call for each of the 41 lists, not for each of the 2^40 paths.
    EXPECT_EQ(made, 41);
    const ListHandle& c = std::get<ListHandle>(copy);
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(std::get<ListHandle>(c->values[0]).get(), std::get<ListHandle>(c->values[1]).get());
    EXPECT_TRUE(Equal(copy, a));
    // A chain far deeper than any recursion could go is copied in a loop.
    ListHandle chain = MakeList(false);
    for (int i = 0; i < 200000; ++i) {
        chain = MakeList(false, {chain});
    }
    const Value deep = DeepCopy(chain, [](bool p) { return std::make_shared<List>(p); });
    EXPECT_TRUE(Equal(deep, chain));
}

// ---- shown forms

TEST(ShownForms, NoRawControlByteInAMessageOrAtATerminal) {
    const std::string hostile = std::string("a\x1b[2J\x07") + "\xff";
    const ListHandle props = MakeList(true, {MakeText(hostile)});
    props->props.emplace_back(Symbol(hostile));
    struct Case {
        std::string form;
        std::string expected;
    };
    // Messages write an odd byte as \x and two hex digits, while the Lingo form writes an
    // expression giving the same byte: 0x1b is numToChar(27) and 0xff is numToChar(255). A name
    // such as 2x, which starts with a digit, has no # form and goes through symbol().
    const Case cases[] = {
        {ShownForm(Symbol(hostile), 64), "#a\\x1b[2J\\x07\\xff"},
        {ShownForm(props, 64), "[#a\\x1b[2J\\x07\\xff: \"a\\x1b[2J\\x07\\xff\"]"},
        {Describe(Symbol(hostile)), "a symbol (#a\\x1b[2J\\x07\\xff)"},
        {PutForm(Symbol(hostile), StringStyle::kLingo),
         "symbol(\"a\" & numToChar(27) & \"[2J\" & numToChar(7) & numToChar(255))"},
        {PutForm(props, StringStyle::kLingo),
         "[symbol(\"a\" & numToChar(27) & \"[2J\" & numToChar(7) & numToChar(255)): \"a\" & "
         "numToChar(27) & \"[2J\" & numToChar(7) & numToChar(255)]"},
        {PutForm(Symbol("plain_Name2"), StringStyle::kLingo), "#plain_Name2"},
        {PutForm(Symbol("2x"), StringStyle::kLingo), "symbol(\"2x\")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.form, c.expected);
    }
}

// What a terminal shows of a symbol reads back as the same symbol.
TEST(ShownForms, TheLingoFormOfASymbolReadsBack) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr);
    Session session(interpreter, nullptr, out, err);
    session.SetTerminalOutput(true);
    // The script error is wanted: the last line asks for a property the list lacks, after both
    // puts have written their lines.
    ASSERT_EQ(session.RunText("s.lingo",
                              "set s = symbol(\"a b\" & numToChar(27) & QUOTE)\nput s\n"
                              "put [s: 1]\nput getProp([#a: 1], s)"),
              kStatusScriptError);
    const std::string shown = "symbol(\"a b\" & numToChar(27) & QUOTE)";
    EXPECT_EQ(out.str(), "-- " + shown + "\n-- [" + shown + ": 1]\n");
    EXPECT_NE(err.str().find("getProp(): the list has no property #a b\\x1b\"\n"),
              std::string::npos)
        << err.str();
    std::ostringstream again;
    Interpreter second(again, nullptr);
    Session readBack(second, nullptr, again, err);
    // The second spelling differs in case, so the 1 shows that the text read back gives an equal
    // symbol, and ilk that it is a symbol and not a string.
    ASSERT_EQ(readBack.RunText("r.lingo", "put " + shown +
                                              " = symbol(\"A B\" & numToChar(27) & "
                                              "QUOTE)\nput ilk(" +
                                              shown + ")"),
              kStatusOk);
    EXPECT_EQ(again.str(), "-- 1\n-- #symbol\n");
}

// ---- releases

TEST(Releases, AllocateNothingAndNeedNoRecursion) {
    struct Case {
        const char* name;
        std::function<ListHandle()> make;
    };
    const Case cases[] = {
        {"AChainOfAMillion",
         [] {
             ListHandle chain = MakeList(false);
             for (int i = 0; i < 1000000; ++i) {
                 chain = MakeList(false, {chain, MakeText("x")});
             }
             return chain;
         }},
        {"SharedSublists", [] { return SharedTower(50); }},
        {"AWideListOfLists",
         [] {
             ListHandle wide = MakeList(true);
             for (int i = 0; i < 100000; ++i) {
                 wide->InsertProp(wide->props.size(), Symbol("p" + std::to_string(i)),
                                  MakeList(false, {std::int32_t{i}}));
             }
             // The answer is dropped; the look-up is there so that the list released has had its
             // properties searched.
             wide->FindProp(Symbol("p5"));
             return wide;
         }},
    };
    for (const Case& c : cases) {
        ListHandle list = c.make();
        // Read after the list is built and just before its only handle goes, so a release that set
        // up even a small work list of its own would change the count.
        const std::size_t before = AllocationCount();
        list.reset();
        EXPECT_EQ(AllocationCount(), before) << c.name;
    }
}

}  // namespace
}  // namespace ferrodex::runner
