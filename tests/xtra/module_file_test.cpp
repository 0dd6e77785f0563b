// The module file as the host finds it: its dynamic symbols, read by nm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The names the host and the platform look up, and no others.
const std::set<std::string> kExportTable = {
    "DLLGETCLASSINFO",
    "DLLGETCLASSFORM",
    "DLLGETINTERFACE",
    "DLLCANUNLOADNOW",
    "DLLGETCLASSOBJECT",
    "MOAEQUALID",
    "_MOACREATE_CREGISTER",
    "_MOADESTROY_CREGISTER",
    "_MOACREATE_CLINGO",
    "_MOADESTROY_CLINGO",
    "_CREGISTER_IMOAREGISTER_QI",
    "_CREGISTER_IMOAREGISTER_AR",
    "_CREGISTER_IMOAREGISTER_RL",
    "_CREGISTER_IMOAREGISTER_REGISTER",
    "_CLINGO_IMOAINITFROMDICT_QI",
    "_CLINGO_IMOAINITFROMDICT_AR",
    "_CLINGO_IMOAINITFROMDICT_RL",
    "_CLINGO_IMOAINITFROMDICT_INITFROMDICT",
    "_CLINGO_IMOADRXLINGO_QI",
    "_CLINGO_IMOADRXLINGO_AR",
    "_CLINGO_IMOADRXLINGO_RL",
    "_CLINGO_IMOADRXLINGO_CALL",
    "_BUILD_CREGISTER_IMOAREGISTER",
    "_BUILD_CLINGO_IMOAINITFROMDICT",
    "_BUILD_CLINGO_IMOADRXLINGO",
    "_MOACREATE_CREGISTER_IMOAREGISTER",
    "_MOADESTROY_CREGISTER_IMOAREGISTER",
    "_MOACREATE_CLINGO_IMOAINITFROMDICT",
    "_MOADESTROY_CLINGO_IMOAINITFROMDICT",
    "_MOACREATE_CLINGO_IMOADRXLINGO",
    "_MOADESTROY_CLINGO_IMOADRXLINGO",
    "_DLL_XTRAGETCLASSFORM",
    "_DLL_XTRAGETCLASSINTERFACE",
    "_DLL_XTRAGCFINFO",
    "_DLL_XTRAGCIINFO",
    "WEP",
    "___EXPORTEDSTUB",
};

// Runs a command and answers its standard output and exit status.
std::string RunCommand(const std::string& command, int& status) {
    // A failing popen gives status -1 and no text. A command the shell cannot find still gets a
    // pipe, and shows up as a nonzero status from pclose.
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t got = 0;
    // The last chunk is usually shorter than the buffer, so just the `got` bytes are appended;
    // what an earlier chunk left behind them stays out.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    // The output is read to its end first, so the command cannot block on a full pipe while pclose
    // waits for it. Status 0 means a normal exit with code 0.
    status = pclose(pipe);
    return output;
}

struct Symbol {
    std::string type;
    std::string name;
};

// `nm` lines: "address type name".
std::vector<Symbol> Symbols(const std::string& listing) {
    std::vector<Symbol> symbols;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address;
        Symbol symbol;
        // A line counts when it has all three fields: "0000000000001139 T WEP" gives type T and
        // name WEP. Shorter lines are passed over.
        if (fields >> address >> symbol.type >> symbol.name) {
            symbols.push_back(symbol);
        }
    }
    return symbols;
}

TEST(ModuleFile, DefinesExactlyTheExportTableAsFunctions) {
    int status = 0;
    const std::string listing =
        RunCommand("nm -D --defined-only '" FERRODEX_MODULE_PATH "' 2>/dev/null", status);
    ASSERT_EQ(status, 0) << "nm could not read " << FERRODEX_MODULE_PATH;
    // The multiset keeps repeats that the set comparison below hides: a name listed twice leaves
    // the sets equal but makes the multiset one larger than the table.
    std::multiset<std::string> names;
    for (const Symbol& symbol : Symbols(listing)) {
        names.insert(symbol.name);
        // nm prints T for a global symbol in the text section; data (D) or a weak symbol (W) fails
        // here.
        EXPECT_EQ(symbol.type, "T") << symbol.name << " is not a function in the text section";
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), kExportTable);
    EXPECT_EQ(names.size(), kExportTable.size()) << "a name defined twice";
}

}  // namespace
