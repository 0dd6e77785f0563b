// readBytes, writeBytes and the 64000-byte limit flag. The bytes travel
// straight between the file and the string's own storage: readBytes makes
// its answer once at its final length and reads into it, writeBytes writes
// from the argument's text, and neither keeps a second copy.
#include <cstdint>
#include <cstring>

#include "file/file_record.h"
#include "lingo/handlers.h"

namespace ferrodex::lingo {

namespace {

// A Lingo string on this platform holds at most this many bytes, whatever
// limit64k says; a count equal to it is allowed.
constexpr std::int32_t kMaxByteCount = 64000;
// The placeholder letter that fills the answer until the file's bytes land.
constexpr unsigned char kFillByte = 'x';

constexpr const char* kTypeUnknown = "Error: can't identify the type of the supplied argument";
constexpr const char* kNotAString = "Error: supplied argument is not a string";
constexpr const char* kNoStringPointer = "Error: couldn't get string pointer";
constexpr const char* kTooLong = "Error: maximum Windows 3.1 string size is 64000 bytes";

// Gives up the string made as the answer and answers a symbol instead, so no
// half-filled string is left as the answer.
void DropResultFor(LingoCall& call, const char* symbol) {
    HostValueApi& values = call.values();
    values.methods->hostReleaseValue(&values, &call.record().result);
    call.SetResultSymbol(symbol);
}

}  // namespace

void HandleReadBytes(LingoCall& call) {
    std::int32_t byteCount = 0;
    if (!call.GetInteger(1, byteCount)) {
        call.SetResultSymbol("byteCountNotInteger");
        return;
    }
    if (byteCount == 0) {
        call.SetResultString("");
        return;
    }
    if (byteCount < 0) {
        call.SetResultSymbol("byteCountNegative");
        return;
    }
    if (byteCount > kMaxByteCount) {
        call.SetResultSymbol("maxWin31ByteCountIs64000");
        return;
    }

    // The answer is made from a block of x's of the final length, so the
    // string the host makes already has the size the file's bytes need.
    HostMemoryApi& memory = call.memory();
    HostValueApi& values = call.values();
    const auto length = static_cast<std::uint32_t>(byteCount);
    HostBlock block = 0;
    if (memory.methods->hostNewHandle(&memory, length + 1, &block) != kMoaOk || block == 0) {
        call.SetResultSymbol("notEnoughMemory");
        return;
    }
    void* locked = nullptr;
    if (memory.methods->hostLockHandle(&memory, block, &locked) != kMoaOk || locked == nullptr) {
        // Without the block's bytes there is no text to make the answer from.
        memory.methods->hostFreeHandle(&memory, block);
        call.SetResultSymbol("notEnoughMemory");
        return;
    }
    auto* text = static_cast<char*>(locked);
    std::memset(text, kFillByte, length);
    text[length] = '\0';
    HostValue& result = call.record().result;
    const MoaError made = values.methods->hostMakeString(&values, text, &result);
    memory.methods->hostUnlockHandle(&memory, block);
    memory.methods->hostFreeHandle(&memory, block);
    if (made != kMoaOk) {
        call.SetResultSymbol("noMemForReturnValue");
        return;
    }

    char* storage = nullptr;
    if (values.methods->hostGetStringPtr(&values, &result, &storage) != kMoaOk) {
        DropResultFor(call, "noMemPointer");
        return;
    }
    if (storage == nullptr) {
        values.methods->hostReleaseStringPtr(&values, &result);
        DropResultFor(call, "noMemPointer");
        return;
    }

    file::ErrorText error;
    std::int32_t count = byteCount;
    const MoaError read = file::FileRead(call.self().file, storage, count, error);
    values.methods->hostReleaseStringPtr(&values, &result);
    if (read != kMoaOk) {
        DropResultFor(call, "readError");
        return;
    }
    if (count < byteCount) {
        // The bytes that were there are dropped; the position stays past them.
        DropResultFor(call, "readSizeMismatch");
        return;
    }
}

void HandleWriteBytes(LingoCall& call) {
    if (call.self().file.canWrite == 0) {
        call.SetResultString(kNotOpenForWriting);
        return;
    }

    HostValueApi& values = call.values();
    const HostValue binaryData = call.Arg(1);
    std::int32_t type = 0;
    if (values.methods->hostValueType(&values, &binaryData, &type) != kMoaOk) {
        call.SetResultString(kTypeUnknown);
        return;
    }
    if (type != kHostTypeString) {
        call.SetResultString(kNotAString);
        return;
    }
    char* text = nullptr;
    if (values.methods->hostGetStringPtr(&values, &binaryData, &text) != kMoaOk) {
        call.SetResultString(kNoStringPointer);
        return;
    }

    // The block holds the text and its zero byte; the text may hold zero
    // bytes of its own, so its length comes from the block, not the text.
    HostMemoryApi& memory = call.memory();
    std::uint32_t blockSize = 0;
    if (memory.methods->hostHandleSize(&memory, binaryData.word, &blockSize) != kMoaOk ||
        text == nullptr) {
        // Without the length nothing can be written safely.
        call.SetResultString(kNoStringPointer);
        values.methods->hostReleaseStringPtr(&values, &binaryData);
        return;
    }
    const std::uint32_t length = blockSize > 0 ? blockSize - 1 : 0;
    if (length > static_cast<std::uint32_t>(kMaxByteCount)) {
        call.SetResultString(kTooLong);
    } else {
        file::ErrorText error;
        file::FileWrite(call.self().file, text, static_cast<std::int32_t>(length), error);
        call.SetResultString(error.c_str());
    }
    values.methods->hostReleaseStringPtr(&values, &binaryData);
}

void HandleSetLimit(LingoCall& call) {
    // The flag is recorded only: the limit holds whatever it says.
    call.self().limit64k = call.methodNumber() == kMethodEnforce64kLimit ? 1 : 0;
    call.SetResultString("OK");
}

}  // namespace ferrodex::lingo
