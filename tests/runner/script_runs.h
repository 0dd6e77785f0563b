// Scripts run through a session with no module loaded, judged by what they
// print and report: the helpers the language's test tables share.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "runner/language/interpreter.h"
#include "runner/language/session.h"

namespace ferrodex::runner {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome RunScript(const std::string& script,
                         const volatile std::sig_atomic_t* interrupt = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    Interpreter interpreter(out, nullptr, nullptr, interrupt);
    Session session(interpreter, nullptr, out, err);
    int status = session.RunText("t.lingo", script);
    const int closed = session.Close();
    status = status > closed ? status : closed;
    return {status, out.str(), err.str()};
}

struct ScriptCase {
    const char* name;
    const char* script;
    std::string_view out;
};

inline void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

struct ErrorCase {
    const char* name;
    const char* script;
    const char* out;  // what ran before the error
    const char* err;  // the report lines, without the source and caret lines
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// The report lines of standard error, without the source and caret lines
// under each (which start with blanks).
inline std::string Reports(const std::string& err) {
    std::istringstream lines(err);
    std::string line;
    std::string out;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() != ' ') {
            out += line + "\n";
        }
    }
    return out;
}

}  // namespace ferrodex::runner
