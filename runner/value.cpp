// Text forms of script values.
#include "runner/value.h"

#include "runner/format.h"
#include "runner/xtra_object.h"

namespace ferrodex::runner {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

char LowerChar(char c) {
    // Only ASCII letters change, whatever the locale; bytes of other encodings pass through
    // untouched.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view ObjectClassName(const ObjectHandle& object) {
    // A null handle is shown as "?" rather than dereferenced.
    return object ? std::string_view(object->ClassName()) : std::string_view("?");
}

std::string PutForm(const Value& value) {
    return std::visit(Overloaded{
                          [](const Void&) { return std::string("<Void>"); },
                          [](std::int32_t v) { return FormatInteger(v); },
                          [](double v) { return FormatFloat(v); },
                          [](const std::string& v) { return "\"" + v + "\""; },
                          [](const Symbol& v) { return "#" + v.name; },
                          [](const ObjectHandle& v) {
                              return "<Xtra child \"" + std::string(ObjectClassName(v)) + "\">";
                          },
                          [](const XtraRef& v) { return "<Xtra \"" + v.name + "\">"; },
                      },
                      value);
}

std::string StringForm(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* symbol = std::get_if<Symbol>(&value)) {
        return symbol->name;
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
                          [](const std::string&) { return std::string_view("string"); },
                          [](const Symbol&) { return std::string_view("symbol"); },
                          [](const ObjectHandle&) { return std::string_view("object"); },
                          [](const XtraRef&) { return std::string_view("xtra"); },
                      },
                      value);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return CompareIgnoringCase(a, b) == 0;
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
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

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = LowerChar(c);
    }
    return out;
}

}  // namespace ferrodex::runner
