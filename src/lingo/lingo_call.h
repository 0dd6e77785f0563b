// One Lingo call as a handler sees it: the object, the call record, argument
// fetches through the host value interface, and the answer steps.
#pragma once

#include <cstdint>

#include "lingo/clingo.h"

namespace ferrodex::lingo {

// Method numbers: the places of the declaration lines of the method table.
enum MethodNumber : std::int32_t {
    kMethodNew = 0,
    kMethodOpenFile = 1,
    kMethodGetFileSize = 2,
    kMethodSetFileSize = 3,
    kMethodGetFilePosition = 4,
    kMethodSetFilePosition = 5,
    kMethodReadBytes = 6,
    kMethodWriteBytes = 7,
    kMethodRelax64kLimit = 8,
    kMethodEnforce64kLimit = 9,
    kMethodWriteChar = 10,
    kMethodReadSignedChar = 11,
    kMethodReadUnsignedChar = 12,
    kMethodUsePlatformByteOrder = 13,
    kMethodUseMacByteOrder = 14,
    kMethodUseWinByteOrder = 15,
    kMethodWriteShort = 16,
    kMethodReadSignedShort = 17,
    kMethodReadUnsignedShort = 18,
    kMethodWriteSignedLong = 19,
    kMethodWriteUnsignedLong = 20,
    kMethodReadSignedLong = 21,
    kMethodReadUnsignedLong = 22,
    kMethodWriteFloat = 23,
    kMethodReadFloat = 24,
    kMethodWriteFloat32 = 25,
    kMethodReadFloat32 = 26,
    kMethodCloseFile = 27,
    kMethodGetFileCreationTime = 28,
    kMethodSetFileCreationTime = 29,
    kMethodGetFileModificationTime = 30,
    kMethodSetFileModificationTime = 31,
    kMethodDeleteFile = 32,
};
inline constexpr std::int32_t kMethodCount = 33;

// A file name argument is fetched into a buffer of this size: at most 255
// characters and the zero byte.
inline constexpr std::int32_t kFileNameBufferSize = 256;

// The answer of writeBytes and the numeric writes on a file opened read-only;
// setFileSize answers its own text, "Error: file is not open for writing".
inline constexpr const char* kNotOpenForWriting = "Error: file not opened for writing";

class LingoCall {
public:
    LingoCall(CLingo& self, InterfaceObject& iface, CallRecord& record)
        : self_(self), iface_(iface), record_(record) {}

    CLingo& self() { return self_; }
    InterfaceObject& iface() { return iface_; }
    CallRecord& record() { return record_; }
    std::int32_t methodNumber() const { return record_.methodNumber; }
    HostValueApi& values() { return *self_.valueApi; }
    HostMemoryApi& memory() { return *self_.memApi; }

    // A copy of argument `index` of the argument list (for object methods,
    // 0 is `me`; for global handlers, 0 is the first Lingo argument).
    HostValue Arg(int index) const { return record_.args[index]; }

    // Fetches through a local copy of the argument; true on success.
    bool GetInteger(int index, std::int32_t& out);
    bool GetFloat(int index, double& out);
    bool GetString(int index, char* buffer, std::int32_t bufferSize);

    // The answer steps; the host's codes are not looked at.
    MoaError SetResultString(const char* text);
    MoaError SetResultSymbol(const char* name);
    MoaError SetResultInteger(std::int32_t number);
    MoaError SetResultFloat(double number);

private:
    CLingo& self_;
    InterfaceObject& iface_;
    CallRecord& record_;
};

}  // namespace ferrodex::lingo
