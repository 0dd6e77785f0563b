// The method table text: its lines, their kinds and the declarations' names,
// argument types and names.
#include "host/method_table_text.h"

#include <algorithm>
#include <string_view>

#include "host/host_text.h"

namespace ferrodex::host {
namespace {

// Checks and cuts up the method table in two stages. ParseMethodTable first tests every byte and
// the last line feed, then splits the text into lines, takes the name from the first and hands
// each declaration to ParseDeclaration. The first fault ends the work with a reason, and the
// methods read before it stay in the caller's vector.
bool IsIdentifier(std::string_view text) {
    if (text.empty() ||
        !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

bool IsArgType(std::string_view type) {
    return type == "object" || type == "integer" || type == "string" || type == "float" ||
           type == "any";
}

// One declaration line: "name object me, type name, ..., *" or
// "* name type name, ...".
bool ParseDeclaration(std::string_view line, MethodInfo& info, std::string& error) {
    info.isGlobal = line.starts_with("* ");
    if (info.isGlobal) {
        line.remove_prefix(2);
    }
    const std::size_t space = line.find(' ');
    // Without a space, find answers npos and substr takes the whole line, so a bare global name is
    // a handler without arguments.
    info.name = std::string(line.substr(0, space));
    if (!IsIdentifier(info.name)) {
        error = "\"" + info.name + "\" is not a method name";
        return false;
    }
    std::vector<std::string_view> args;
    if (space != std::string_view::npos) {
        std::string_view rest = line.substr(space + 1);
        while (true) {
            const std::size_t comma = rest.find(", ");
            // A trailing ", " or a trailing space after the name leaves an empty last argument,
            // which the type test below refuses.
            args.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 2);
        }
    }
    if (!info.isGlobal) {
        if (args.empty() || args.front() != "object me") {
            error = "an object method's first argument must be \"object me\"";
            return false;
        }
        // `me` is dropped here, so argTypes holds just what a script passes; PrepareMethod in the
        // loader adds one for it again.
        args.erase(args.begin());
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "*") {
            if (i + 1 != args.size()) {
                error = "\"*\" must be the last argument";
                return false;
            }
            info.optionalArgs = true;
            break;
        }
        const std::size_t gap = arg.find(' ');
        const std::string_view type = arg.substr(0, gap);
        const std::string_view name =
            gap == std::string_view::npos ? std::string_view() : arg.substr(gap + 1);
        // An argument without a space has an empty name, and one with two spaces has a name that
        // starts with a space; IsIdentifier refuses both.
        if (!IsArgType(type) || !IsIdentifier(name)) {
            error = "argument \"" + std::string(arg) + "\" is not \"type name\"";
            return false;
        }
        info.argTypes.emplace_back(type);
        info.argNames.emplace_back(name);
    }
    return true;
}

}  // namespace

bool ParseMethodTable(const std::string& text, std::string& lingoName,
                      std::vector<MethodInfo>& methods, std::string& error) {
    methods.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tabs and carriage returns are refused too, so a table with CR LF line ends fails here.
        if (c != '\n' && (c < 0x20 || c >= 0x7F)) {
            error = "method table: byte " + Hex(c) + " at offset " + std::to_string(i) +
                    " is not printable ASCII or a line feed";
            return false;
        }
    }
    // The loop below relies on this: with no line feed left, find would answer npos, end + 1 would
    // wrap to 0 and the loop would not end.
    if (text.empty() || text.back() != '\n') {
        error = "method table: the last line does not end with a line feed";
        return false;
    }
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    // The text is not empty by now, so there is a first line to read.
    if (!lines[0].starts_with("xtra ") || !IsIdentifier(lines[0].substr(5))) {
        error = "method table: line 1 is not \"xtra NAME\"";
        return false;
    }
    lingoName = std::string(lines[0].substr(5));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with("--")) {
            continue;
        }
        MethodInfo info{};
        // The count of methods so far, so comment lines use up no number: a declaration, a comment
        // and another declaration give methods 0 and 1.
        info.number = static_cast<std::int32_t>(methods.size());
        std::string why;
        if (line.empty()) {
            why = "empty line";
        } else if (!ParseDeclaration(line, info, why)) {
            // why is set
        } else {
            methods.push_back(std::move(info));
            continue;
        }
        error = "method table: line " + std::to_string(i + 1) + ": " + why;
        return false;
    }
    return true;
}

}  // namespace ferrodex::host
