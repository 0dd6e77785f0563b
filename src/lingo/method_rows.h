// The Lingo methods, one row each in method-number order, in the manner of
// Lua's luaL_Reg: the handler Call dispatches to, whether the open-file gate
// stops the call, and the arguments its declaration line declares. The
// published method-table text is written out on its own; a test holds the
// two in agreement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lingo/handlers.h"

namespace ferrodex::lingo {

// An object method is declared with `object me`, which arrives as argument
// 0; a global handler's line begins "* " and its first argument is at 0.
enum class MethodScope : std::uint8_t { kObjectMethod, kGlobalHandler };

// What a call answers when no file is open, before its handler runs.
enum class FileGate : std::uint8_t {
    kUngated,        // the handler runs without an open file
    kAnswersString,  // "Error: file has not been opened"
    kAnswersSymbol,  // the symbol fileNotOpened
};

// The type words of a declaration line.
enum class ArgKind : std::uint8_t { kInteger, kString, kFloat, kAny };

struct ArgDeclaration {
    ArgKind kind = ArgKind::kAny;
    std::string_view name;  // empty: no argument in this place
};

// Declared arguments besides `me`.
inline constexpr std::size_t kMaxDeclaredArgs = 2;

struct MethodRow {
    MethodNumber number;
    std::string_view name;
    MethodScope scope;
    FileGate gate;
    MethodHandler handler;  // nullptr: the call runs nothing (new)
    std::array<ArgDeclaration, kMaxDeclaredArgs> args = {};
    bool moreArgs = false;  // "*": optional arguments may follow, never read

    // The arguments after `me`.
    constexpr std::size_t ArgCount() const {
        std::size_t count = 0;
        while (count < args.size() && !args[count].name.empty()) {
            ++count;
        }
        return count;
    }
    // The values of the argument list the line declares, `me` included.
    constexpr std::size_t DeclaredArgCount() const {
        return ArgCount() + (scope == MethodScope::kObjectMethod ? 1 : 0);
    }
};

// The arguments of a row, after `me`.
constexpr std::array<ArgDeclaration, kMaxDeclaredArgs> Args(ArgKind kind, std::string_view name) {
    return {{{kind, name}}};
}
constexpr std::array<ArgDeclaration, kMaxDeclaredArgs> Args(ArgKind firstKind,
                                                            std::string_view first,
                                                            ArgKind secondKind,
                                                            std::string_view second) {
    return {{{firstKind, first}, {secondKind, second}}};
}

// Shared handlers appear under each of their numbers.
inline constexpr std::array<MethodRow, kMethodCount> kMethodRows = [] {
    using enum MethodScope;
    using enum FileGate;
    using enum ArgKind;
    return std::array<MethodRow, kMethodCount>{{
        {kMethodNew, "new", kObjectMethod, kUngated, nullptr},
        {kMethodOpenFile, "openFile", kObjectMethod, kUngated, HandleOpenFile,
         Args(kInteger, "permissions", kString, "fileName"), true},
        {kMethodGetFileSize, "getFileSize", kObjectMethod, kAnswersString, HandleGetFileSize},
        {kMethodSetFileSize, "setFileSize", kObjectMethod, kAnswersString, HandleSetFileSize,
         Args(kInteger, "newSize")},
        {kMethodGetFilePosition, "getFilePosition", kObjectMethod, kAnswersString,
         HandleGetFilePosition},
        {kMethodSetFilePosition, "setFilePosition", kObjectMethod, kAnswersString,
         HandleSetFilePosition, Args(kInteger, "newPosition")},
        {kMethodReadBytes, "readBytes", kObjectMethod, kAnswersSymbol, HandleReadBytes,
         Args(kInteger, "byteCount")},
        {kMethodWriteBytes, "writeBytes", kObjectMethod, kAnswersString, HandleWriteBytes,
         Args(kString, "binaryData")},
        {kMethodRelax64kLimit, "relax64kLimit", kObjectMethod, kAnswersString, HandleSetLimit},
        {kMethodEnforce64kLimit, "enforce64kLimit", kObjectMethod, kAnswersString, HandleSetLimit},
        {kMethodWriteChar, "writeChar", kObjectMethod, kAnswersString, HandleWriteChar,
         Args(kInteger, "theValue")},
        {kMethodReadSignedChar, "readSignedChar", kObjectMethod, kAnswersString, HandleReadChar},
        {kMethodReadUnsignedChar, "readUnsignedChar", kObjectMethod, kAnswersString,
         HandleReadChar},
        {kMethodUsePlatformByteOrder, "usePlatformByteOrder", kObjectMethod, kAnswersString,
         HandleUseWinByteOrder},
        {kMethodUseMacByteOrder, "useMacByteOrder", kObjectMethod, kAnswersString,
         HandleUseMacByteOrder},
        {kMethodUseWinByteOrder, "useWinByteOrder", kObjectMethod, kAnswersString,
         HandleUseWinByteOrder},
        {kMethodWriteShort, "writeShort", kObjectMethod, kAnswersString, HandleWriteShort,
         Args(kInteger, "theValue")},
        {kMethodReadSignedShort, "readSignedShort", kObjectMethod, kAnswersString, HandleReadShort},
        {kMethodReadUnsignedShort, "readUnsignedShort", kObjectMethod, kAnswersString,
         HandleReadShort},
        {kMethodWriteSignedLong, "writeSignedLong", kObjectMethod, kAnswersString,
         HandleWriteSignedLong, Args(kInteger, "theValue")},
        {kMethodWriteUnsignedLong, "writeUnsignedLong", kObjectMethod, kAnswersString,
         HandleWriteUnsignedLong, Args(kAny, "theValue")},
        {kMethodReadSignedLong, "readSignedLong", kObjectMethod, kAnswersString,
         HandleReadSignedLong},
        {kMethodReadUnsignedLong, "readUnsignedLong", kObjectMethod, kAnswersString,
         HandleReadUnsignedLong},
        {kMethodWriteFloat, "writeFloat", kObjectMethod, kAnswersString, HandleWriteFloat,
         Args(kFloat, "theValue")},
        {kMethodReadFloat, "readFloat", kObjectMethod, kAnswersString, HandleReadFloat},
        {kMethodWriteFloat32, "writeFloat32", kObjectMethod, kAnswersString, HandleWriteFloat32,
         Args(kFloat, "theValue")},
        {kMethodReadFloat32, "readFloat32", kObjectMethod, kAnswersString, HandleReadFloat32},
        {kMethodCloseFile, "closeFile", kObjectMethod, kAnswersString, HandleCloseFile},
        {kMethodGetFileCreationTime, "frdxGetFileCreationTime", kGlobalHandler, kUngated,
         HandleGetFileTime, Args(kString, "fileName")},
        {kMethodSetFileCreationTime, "frdxSetFileCreationTime", kGlobalHandler, kUngated,
         HandleSetFileTime, Args(kString, "fileName", kString, "timeStamp")},
        {kMethodGetFileModificationTime, "frdxGetFileModificationTime", kGlobalHandler, kUngated,
         HandleGetFileTime, Args(kString, "fileName")},
        {kMethodSetFileModificationTime, "frdxSetFileModificationTime", kGlobalHandler, kUngated,
         HandleSetFileTime, Args(kString, "fileName", kString, "timeStamp")},
        {kMethodDeleteFile, "frdxDeleteFile", kGlobalHandler, kUngated, HandleDeleteFile,
         Args(kString, "fileName")},
    }};
}();

// A row's place is its number.
static_assert([] {
    for (std::size_t i = 0; i < kMethodRows.size(); ++i) {
        if (kMethodRows[i].number != static_cast<std::int32_t>(i)) {
            return false;
        }
    }
    return true;
}());

// The row of a method number, or nullptr for a number outside the table.
constexpr const MethodRow* FindMethodRow(std::int32_t number) {
    if (number < 0 || number >= kMethodCount) {
        return nullptr;
    }
    return &kMethodRows[static_cast<std::size_t>(number)];
}

}  // namespace ferrodex::lingo
