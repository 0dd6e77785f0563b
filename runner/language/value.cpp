// Text forms of script values, comparison, and the release of lists.
#include "runner/language/value.h"

#include <algorithm>

#include "runner/language/format.h"
#include "runner/language/xtra_object.h"

namespace ferrodex::runner {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Deeper lists are shown as [...]: the form stays finite and the recursion
// bounded whatever a script builds.
constexpr int kMaxShownDepth = 64;
// Deeper lists compare unequal rather than recurse further.
constexpr int kMaxCompareDepth = 256;

const std::shared_ptr<std::string>& EmptyBytes() {
    static const auto empty = std::make_shared<std::string>();
    return empty;
}

bool Printable(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7e && byte != '"';
}

void AppendPutForm(const Value& value, StringStyle style, int depth, std::vector<const List*>& open,
                   std::string& out);

void AppendListForm(const List& list, StringStyle style, int depth, std::vector<const List*>& open,
                    std::string& out) {
    if (depth >= kMaxShownDepth || std::find(open.begin(), open.end(), &list) != open.end()) {
        out += "[...]";
        return;
    }
    if (list.values.empty()) {
        out += list.isPropList ? "[:]" : "[]";
        return;
    }
    open.push_back(&list);
    out += '[';
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        if (list.isPropList) {
            AppendPutForm(list.props[i], style, depth + 1, open, out);
            out += ": ";
        }
        AppendPutForm(list.values[i], style, depth + 1, open, out);
    }
    out += ']';
    open.pop_back();
}

void AppendPutForm(const Value& value, StringStyle style, int depth, std::vector<const List*>& open,
                   std::string& out) {
    if (const auto* list = std::get_if<ListHandle>(&value)) {
        AppendListForm(**list, style, depth, open, out);
        return;
    }
    if (const auto* text = std::get_if<Text>(&value)) {
        if (style == StringStyle::kLingo) {
            out += LingoStringForm(text->View());
        } else {
            out += '"';
            out += text->View();
            out += '"';
        }
        return;
    }
    out += std::visit(Overloaded{
                          [](const Void&) { return std::string("<Void>"); },
                          [](std::int32_t v) { return FormatInteger(v); },
                          [](double v) { return FormatShownFloat(v); },
                          [](const Text&) { return std::string(); },
                          [](const Symbol& v) { return "#" + v.Name(); },
                          [](const ObjectHandle& v) {
                              return "<Xtra child \"" + std::string(ObjectClassName(v)) + "\">";
                          },
                          [](const XtraRef& v) { return "<Xtra \"" + v.Name() + "\">"; },
                          [](const ListHandle&) { return std::string(); },
                      },
                      value);
}

bool EqualAt(const Value& a, const Value& b, int depth);

bool EqualLists(const List& a, const List& b, int depth) {
    if (&a == &b) {
        return true;
    }
    if (depth >= kMaxCompareDepth || a.isPropList != b.isPropList ||
        a.values.size() != b.values.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (a.isPropList && !EqualAt(a.props[i], b.props[i], depth + 1)) {
            return false;
        }
        if (!EqualAt(a.values[i], b.values[i], depth + 1)) {
            return false;
        }
    }
    return true;
}

bool EqualAt(const Value& a, const Value& b, int depth) {
    if (IsNumber(a) && IsNumber(b)) {
        if (std::holds_alternative<std::int32_t>(a) && std::holds_alternative<std::int32_t>(b)) {
            return std::get<std::int32_t>(a) == std::get<std::int32_t>(b);
        }
        return AsDouble(a) == AsDouble(b);
    }
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* s = std::get_if<Text>(&a)) {
        return EqualIgnoringCase(s->View(), std::get<Text>(b).View());
    }
    if (const auto* s = std::get_if<Symbol>(&a)) {
        return EqualIgnoringCase(s->Name(), std::get<Symbol>(b).Name());
    }
    if (const auto* o = std::get_if<ObjectHandle>(&a)) {
        return *o == std::get<ObjectHandle>(b);
    }
    if (const auto* x = std::get_if<XtraRef>(&a)) {
        return EqualIgnoringCase(x->Name(), std::get<XtraRef>(b).Name());
    }
    if (const auto* l = std::get_if<ListHandle>(&a)) {
        return EqualLists(**l, *std::get<ListHandle>(b), depth);
    }
    return true;  // both void
}

// Values of lists being released, so that a long chain of nested lists is
// taken apart in a loop instead of by recursion.
thread_local std::vector<Value>* gReleasing = nullptr;

// A value is a tag and one pointer's worth: lists of millions stay small.
static_assert(sizeof(Value) <= 24);

}  // namespace

Text::Text() : bytes_(EmptyBytes()) {}

Text::Text(std::string bytes) : bytes_(std::make_shared<std::string>(std::move(bytes))) {}

std::string& Text::Own() {
    if (bytes_.use_count() != 1) {
        bytes_ = std::make_shared<std::string>(*bytes_);
    }
    return *bytes_;
}

List::~List() {
    if (gReleasing != nullptr) {
        for (Value& value : values) {
            gReleasing->push_back(std::move(value));
        }
        for (Value& prop : props) {
            gReleasing->push_back(std::move(prop));
        }
        return;
    }
    std::vector<Value> work;
    work.reserve(values.size() + props.size());
    for (Value& value : values) {
        work.push_back(std::move(value));
    }
    for (Value& prop : props) {
        work.push_back(std::move(prop));
    }
    gReleasing = &work;
    while (!work.empty()) {
        // A list released here hands its values to `work`.
        Value last = std::move(work.back());
        work.pop_back();
    }
    gReleasing = nullptr;
}

std::string_view ObjectClassName(const ObjectHandle& object) {
    return object ? std::string_view(object->ClassName()) : std::string_view("?");
}

std::string PutForm(const Value& value, StringStyle style) {
    std::string out;
    std::vector<const List*> open;
    AppendPutForm(value, style, 0, open, out);
    return out;
}

std::string LingoStringForm(std::string_view bytes) {
    if (bytes.empty()) {
        return "\"\"";
    }
    std::string out;
    bool inQuotes = false;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (Printable(byte)) {
            if (!inQuotes) {
                out += out.empty() ? "\"" : " & \"";
                inQuotes = true;
            }
            out += c;
            continue;
        }
        if (inQuotes) {
            out += '"';
            inQuotes = false;
        }
        if (!out.empty()) {
            out += " & ";
        }
        out += byte == '"' ? std::string("QUOTE") : "numToChar(" + std::to_string(byte) + ")";
    }
    if (inQuotes) {
        out += '"';
    }
    return out;
}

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
    return PutForm(value);
}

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

std::string ShownForm(const Value& value, std::size_t limit) {
    const auto* text = std::get_if<Text>(&value);
    if (text == nullptr) {
        const FloatDisplay exact(nullptr);  // messages and traces show every digit
        std::string form = PutForm(value);
        if (form.size() > limit * 2) {
            form.resize(limit * 2);
            form += "...";
        }
        return form;
    }
    const std::string_view bytes = text->View();
    std::string out = "\"";
    const std::size_t shown = std::min(bytes.size(), limit);
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 || byte > 0x7e || byte == '\\') {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += "\"";
    if (shown < bytes.size()) {
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

std::string Describe(const Value& value) {
    if (std::holds_alternative<Void>(value)) {
        return "VOID";
    }
    const std::string_view kind = KindName(value);
    const bool vowel = kind.front() == 'i' || kind.front() == 'o';
    return std::string(vowel ? "an " : "a ") + std::string(kind) + " (" + ShownForm(value, 24) +
           ")";
}

bool Equal(const Value& a, const Value& b) {
    return EqualAt(a, b, 0);
}

bool IsNumber(const Value& value) {
    return std::holds_alternative<std::int32_t>(value) || std::holds_alternative<double>(value);
}

double AsDouble(const Value& value) {
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return static_cast<double>(*i);
    }
    return std::get<double>(value);
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(LowerChar(a[i]));
        const auto cb = static_cast<unsigned char>(LowerChar(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace ferrodex::runner
