// The statements and keywords of the language, for help: what each begins
// or means, in one line.
#include "runner/language/builtins/groups.h"

namespace ferrodex::runner::builtins {
namespace {

// Holds the help text for the language's words as a constant table and lends it out through one
// accessor. A row has three strings: the word in lower case, the forms it is written in, with
// optional parts in square brackets, and its meaning. Nothing is computed or looked up here, so a
// reader of the span meets the rows in the order they are written. The texts repeat by hand what
// other code does: the word row names the four bytes IsWordSpace tests, and the line row the
// RETURN that Separator gives, so a change there needs one here.
constexpr WordRow kRows[] = {
    {"put", "put expr [into|after|before target]",
     "shows a value (-- 12), or puts it into, after or before a variable or chunk"},
    {"set", "set name = expr, set name to expr, set the property to expr",
     "gives a variable or a settable property a value"},
    {"global", "global name, ...",
     "makes the names globals in this handler; outside handlers, in every handler of the script"},
    {"delete", "delete chunk of variable", "takes a char, word, item or line out of the variable"},
    {"do", "do text", "runs the text's statements where the do stands"},
    {"nothing", "nothing", "does nothing"},
    {"if", "if cond then ... [else ...] end if", "runs statements when cond is not 0"},
    {"then", "if cond then ...", "begins what an if runs"},
    {"else", "if cond then ... else ...", "begins what an if runs when cond is 0"},
    {"end", "end if, end repeat, end case, end [handler]", "closes a block"},
    {"repeat", "repeat with i = a [down] to b, repeat with x in list, repeat while cond",
     "runs statements in a loop, up to end repeat"},
    {"with", "repeat with i = a to b", "names a loop's variable"},
    {"while", "repeat while cond", "loops while cond is not 0"},
    {"down", "repeat with i = b down to a", "counts a loop down"},
    {"to", "repeat with i = a to b, set name to expr", "the end of a count, or a value set"},
    {"in", "repeat with x in list, the number of words in s",
     "a loop over a list's entries, or the string of a chunk count"},
    {"exit", "exit, exit repeat", "leaves the handler (at the top level, the script) or the loop"},
    // "help exit" finds the topic exit status first.
    {"exit repeat", "exit repeat", "leaves the loop"},
    {"next", "next repeat", "goes on with the loop's next turn"},
    {"return", "return [expr]", "leaves the handler with a value; also the character 13"},
    {"halt", "halt", "ends the script, from any handler, with status 0"},
    {"case", "case expr of ... end case", "runs the branch whose labels equal expr"},
    {"of", "case expr of, char 1 of s", "begins a case's branches, or names a chunk's string"},
    {"otherwise", "otherwise", "the case branch for every other value"},
    {"on", "on name a, b ... end name", "defines a handler"},
    {"the", "the property, the number of chunks in s, the last chunk of s",
     "reads a property or counts chunks; help the NAME tells one property"},
    {"into", "put expr into target", "replaces the target"},
    {"after", "put expr after target", "adds at the target's end"},
    {"before", "put expr before target", "adds at the target's start"},
    {"char", "char i [to j] of s", "bytes of a string, from 1"},
    {"word", "word i [to j] of s", "runs of bytes other than space, tab, CR and LF"},
    {"item", "item i [to j] of s", "pieces between the itemDelimiter"},
    {"line", "line i [to j] of s", "pieces between RETURNs"},
    {"contains", "s contains part", "TRUE when part is in s, ignoring case"},
    {"starts", "s starts part", "TRUE when s begins with part, ignoring case"},
    {"not", "not expr", "TRUE for 0, FALSE for any other number"},
    {"and", "a and b", "TRUE when both are not 0"},
    {"or", "a or b", "TRUE when either is not 0"},
    {"mod", "a mod b", "the remainder of integer division, with a's sign"},
    {"xtra", "xtra \"Ferrodex\"", "the Xtra itself, from which new() makes objects"},
    {"new", "new(xtra \"Ferrodex\")", "a new object of the Xtra"},
    {"void", "VOID", "the value of nothing"},
    {"true", "TRUE", "1"},
    {"false", "FALSE", "0"},
    {"empty", "EMPTY", "the empty string"},
    {"quote", "QUOTE", "the string of one double quote"},
    {"space", "SPACE", "the string of one space"},
    {"tab", "TAB", "the string of one tab"},
    {"backspace", "BACKSPACE", "the string of byte 8"},
    {"enter", "ENTER", "the string of byte 3"},
};

}  // namespace

// Returns a view, not a copy: kRows is a constexpr array at namespace scope, so it lives as long
// as the program and the span stays valid wherever it is kept. The span takes its length from the
// array, so a new row needs no count changed. One key, exit repeat, holds a space, so code that
// compares keys with single words will not match it. A word with two uses has both in one row, as
// return does for the statement and the character 13.
std::span<const WordRow> WordRows() {
    return kRows;
}

}  // namespace ferrodex::runner::builtins
