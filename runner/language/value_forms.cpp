// The text forms of script values: put's, string()'s and the messages',
// built under the string cap and the interrupt.
#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "runner/language/format.h"
#include "runner/language/value.h"
#include "runner/language/value_walk.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {
namespace {

using walk::Overloaded;
using walk::Tick;

// Deeper lists are shown as [...]: the form stays finite and the recursion
// bounded whatever a script builds.
constexpr int kMaxShownDepth = 64;

// The quote is left out although it is printable, because inside a Lingo literal it would end the
// string; AddLingo writes it as QUOTE instead.
bool Printable(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7e && byte != '"';
}

// Decides whether AddSymbol may write #name: a letter or underscore first, then letters, digits or
// underscores. The ranges are spelled out so that the locale has no say and bytes above 0x7e fail.
bool PlainName(std::string_view name) {
    const auto start = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (name.empty() || !start(name.front())) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return start(c) || (c >= '0' && c <= '9'); });
}

// ---- text forms

// How a form shows strings and symbols: as they are, as Lingo that reads
// back, or with every byte that is not printable ASCII as \xNN.
enum class Shown { kRaw, kLingo, kEscaped };

// The form, built under a byte budget: past it, a form for a message is cut
// (Full unwinds to its maker), any other is refused.
class FormBuilder {
public:
    // Thrown once the text fills the budget. ShownForm keeps its builder outside the try, so what
    // was written up to then survives the unwinding.
    struct Full {};

    FormBuilder(Shown shown, std::size_t budget, bool cut)
        : shown_(shown), budget_(budget), cut_(cut) {}

    std::string& Out() { return out_; }

    void Add(std::string_view bytes) {
        // The subtraction cannot wrap as long as the text stays within the budget, so nothing may
        // be added here after Out() has been used to append past it. With a budget of 48 and 46
        // bytes written, 5 more bytes do not fit: a cut form takes the first 2 and stops.
        if (bytes.size() > budget_ - out_.size()) [[unlikely]] {
            if (cut_) {
                out_.append(bytes.substr(0, budget_ - out_.size()));
                throw Full{};
            }
            throw WalkStopped(TooLongReason());
        }
        out_.append(bytes);
    }
    void Add(char c) { Add(std::string_view(&c, 1)); }

    void AddValue(const Value& value, int depth) {
        if (const auto* list = std::get_if<ListHandle>(&value)) {
            AddList(**list, depth);
            return;
        }
        if (const auto* text = std::get_if<Text>(&value)) {
            AddString(text->View());
            return;
        }
        if (const auto* symbol = std::get_if<Symbol>(&value)) {
            AddSymbol(symbol->Name());
            return;
        }
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            // The longest value, -2147483648, takes 11 characters, so the conversion cannot run
            // out of room and its error code is not looked at.
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, *i).ptr;
            Add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
            return;
        }
        // Lists, strings and symbols have returned above; the catch-all arm is there only because
        // the visitor must accept every kind.
        Add(std::visit(Overloaded{
                           [](const Void&) { return std::string("<Void>"); },
                           [](std::int32_t v) { return FormatInteger(v); },
                           [](double v) { return FormatShownFloat(v); },
                           [](const ObjectHandle& v) {
                               return "<Xtra child \"" + std::string(ObjectClassName(v)) + "\">";
                           },
                           [](const XtraRef& v) { return "<Xtra \"" + v.Name() + "\">"; },
                           [](const auto&) { return std::string(); },
                       },
                       value));
    }

    // Copies runs of plain bytes in one piece and breaks them only for an escape. The backslash is
    // escaped too, so a shown \x0a stands for a byte and not for four typed characters. No byte
    // grows beyond four, which ShownForm's budget relies on.
    void AddEscaped(std::string_view bytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::size_t plain = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Without the unsigned cast, a byte from 0x80 up could be negative and index kHex out
            // of range.
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte >= 0x20 && byte <= 0x7e && byte != '\\') {
                continue;
            }
            Add(bytes.substr(plain, i - plain));
            const char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
            Add(std::string_view(escape, 4));
            plain = i + 1;
        }
        Add(bytes.substr(plain));
    }

private:
    // The raw form leaves inner quotes as they are, so it cannot be read back reliably; the Lingo
    // form can.
    void AddString(std::string_view bytes) {
        switch (shown_) {
            case Shown::kRaw:
                Add('"');
                Add(bytes);
                Add('"');
                return;
            case Shown::kLingo:
                AddLingo(bytes);
                return;
            case Shown::kEscaped:
                Add('"');
                AddEscaped(bytes);
                Add('"');
                return;
        }
    }

    void AddSymbol(std::string_view name) {
        if (shown_ == Shown::kRaw) {
            Add('#');
            Add(name);
        } else if (shown_ == Shown::kEscaped) {
            Add('#');
            AddEscaped(name);
        } else if (PlainName(name)) {
            Add('#');
            Add(name);
        } else {
            // A name such as "a b" would not read back after a #, so it becomes symbol("a b").
            Add("symbol(");
            AddLingo(name);
            Add(')');
        }
    }

    // Writes an expression of quoted runs joined by &, with one term for each byte that cannot
    // stand in quotes. For a"b and a newline: a opens a run, the quote closes it and adds QUOTE, b
    // opens a second run, and the newline closes that, giving "a" & QUOTE & "b" & numToChar(10).
    void AddLingo(std::string_view bytes) {
        if (bytes.empty()) {
            Add("\"\"");
            return;
        }
        bool inQuotes = false;
        bool first = true;
        std::size_t plain = 0;
        const auto flush = [&](std::size_t stop) {
            if (stop > plain) {
                Add(bytes.substr(plain, stop - plain));
            }
        };
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (Printable(byte)) {
                if (!inQuotes) {
                    Add(first ? "\"" : " & \"");
                    inQuotes = true;
                    first = false;
                    plain = i;
                }
                continue;
            }
            if (inQuotes) {
                flush(i);
                Add('"');
                inQuotes = false;
            }
            if (!first) {
                Add(" & ");
            }
            first = false;
            Add(byte == '"' ? std::string("QUOTE") : "numToChar(" + std::to_string(byte) + ")");
        }
        if (inQuotes) {
            flush(bytes.size());
            Add('"');
        }
    }

    // A list is cut short only when it is already open on the path from the top, so one that holds
    // itself ends in [...], while one that appears twice side by side is written out both times.
    // The top list has depth 0, so 64 levels are shown.
    void AddList(const List& list, int depth) {
        if (depth >= kMaxShownDepth ||
            std::find(open_.begin(), open_.end(), &list) != open_.end()) {
            Add("[...]");
            return;
        }
        if (list.values.empty()) {
            Add(list.isPropList ? "[:]" : "[]");
            return;
        }
        open_.push_back(&list);
        Add('[');
        for (std::size_t i = 0; i < list.values.size(); ++i) {
            if (!cut_) {
                Tick();  // a message's form is short, and shown whatever comes
            }
            if (i > 0) {
                Add(", ");
            }
            if (list.isPropList) {
                // A property list needs a property at every index that has a value.
                AddValue(list.props[i], depth + 1);
                Add(": ");
            }
            AddValue(list.values[i], depth + 1);
        }
        Add(']');
        // Skipped when something throws, which leaves open_ stale; the builder must not walk
        // another value after that.
        open_.pop_back();
    }

    Shown shown_;
    std::size_t budget_;
    bool cut_;
    std::string out_;
    // The lists now being written, outermost first; the depth limit keeps the search through them
    // short.
    std::vector<const List*> open_;
};

// Throws WalkStopped when the form passes the string cap or the interrupt is set.
std::string FullForm(const Value& value, Shown shown) {
    FormBuilder form(shown, kMaxStringBytes, false);
    form.AddValue(value, 0);
    return std::move(form.Out());
}

}  // namespace

std::string_view ObjectClassName(const ObjectHandle& object) {
    return object ? std::string_view(object->ClassName()) : std::string_view("?");
}

std::string PutForm(const Value& value, StringStyle style) {
    return FullForm(value, style == StringStyle::kLingo ? Shown::kLingo : Shown::kRaw);
}

// The cap applies to the form, not to the input: a single byte can take 17, as in " &
// numToChar(255)", so a string well under the cap may still be refused.
std::string LingoStringForm(std::string_view bytes) {
    return FullForm(Text(std::string(bytes)), Shown::kLingo);
}

// Strings and symbols come bare, without quotes or #, and VOID is empty. Inside a list they take
// their put form, since the whole list goes through PutForm.
std::string StringForm(const Value& value) {
    if (const auto* text = std::get_if<Text>(&value)) {
        return text->Bytes();
    }
    if (const auto* symbol = std::get_if<Symbol>(&value)) {
        return symbol->Name();
    }
    if (std::holds_alternative<Void>(value)) {
        return {};
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return FormatInteger(*i);
    }
    return PutForm(value);
}

// There is no catch-all arm, so a new kind of value has to be named here. A list handle must not
// be null.
std::string_view KindName(const Value& value) {
    return std::visit(Overloaded{
                          [](const Void&) { return std::string_view("void"); },
                          [](std::int32_t) { return std::string_view("integer"); },
                          [](double) { return std::string_view("float"); },
                          [](const Text&) { return std::string_view("string"); },
                          [](const Symbol&) { return std::string_view("symbol"); },
                          [](const ObjectHandle&) { return std::string_view("object"); },
                          [](const XtraRef&) { return std::string_view("xtra"); },
                          [](const ListHandle& l) {
                              return std::string_view(l->isPropList ? "propList" : "list");
                          },
                      },
                      value);
}

// The limit counts source bytes for a string, but half the bytes of the form for anything else.
// With 24, a 30-byte string shows its first 24 bytes and then "... (30 bytes)", while a long list
// is cut after 48 bytes of text.
std::string ShownForm(const Value& value, std::size_t limit) {
    const auto* text = std::get_if<Text>(&value);
    if (text == nullptr) {
        const FloatDisplay exact(nullptr);  // messages and traces show every digit
        FormBuilder form(Shown::kEscaped, limit * 2, true);
        try {
            form.AddValue(value, 0);
        } catch (const FormBuilder::Full&) {
            // Goes around Add, which would throw Full again now that the budget is spent.
            form.Out() += "...";
        }
        return std::move(form.Out());
    }
    const std::string_view bytes = text->View();
    const std::size_t shown = std::min(bytes.size(), limit);
    // Room for the worst case, every byte escaped to four and the two quotes: 98 bytes for a limit
    // of 24. The form therefore always fits.
    FormBuilder form(Shown::kEscaped, limit * 4 + 2, false);
    form.Add('"');
    form.AddEscaped(bytes.substr(0, shown));
    form.Add('"');
    if (shown < bytes.size()) {
        form.Out() += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return std::move(form.Out());
}

// Gives, for example, "an integer (5)" or "a list ([1, 2])". Of KindName's answers only integer
// and object begin with a vowel, so a new kind may need the test widened.
std::string Describe(const Value& value) {
    if (std::holds_alternative<Void>(value)) {
        return "VOID";
    }
    const std::string_view kind = KindName(value);
    const bool vowel = kind.front() == 'i' || kind.front() == 'o';
    return std::string(vowel ? "an " : "a ") + std::string(kind) + " (" + ShownForm(value, 24) +
           ")";
}

}  // namespace ferrodex::runner
