// openFile, closeFile and the position and size methods.
#include "lingo/handlers.h"

namespace ferrodex::lingo {
// Script arguments start at index 1 here, because index 0 is `me`. Arguments are fetched first, so
// a bad one is answered before the file layer touches the object's one FileRecord. The handlers
// that change something drop the returned code and answer whatever text is left in error, while
// the two getters answer an integer on kMoaOk and text otherwise.
void HandleOpenFile(LingoCall& call) {
    char fileName[kFileNameBufferSize];
    if (!call.GetString(2, fileName, kFileNameBufferSize)) {
        call.SetResultString(
            "Error: fileName is not a string, or is too large (256 characters maximum)");
        return;
    }
    std::int32_t permissions = 0;
    if (!call.GetInteger(1, permissions)) {
        call.SetResultString("Error: couldn't access permissions");
        return;
    }
    file::ErrorText error;
    file::FileOpen(fileName, permissions, call.self().file, error);
    call.SetResultString(error.c_str());
}

void HandleGetFileSize(LingoCall& call) {
    file::ErrorText error;
    std::int32_t size = 0;
    if (file::FileGetSize(call.self().file, size, error) == kMoaOk) {
        call.SetResultInteger(size);
    } else {
        call.SetResultString(error.c_str());
    }
}

void HandleSetFileSize(LingoCall& call) {
    // Tested before the argument, so a file opened read-only gets this answer even when newSize is
    // no integer.
    if (call.self().file.canWrite == 0) {
        call.SetResultString("Error: file is not open for writing");
        return;
    }
    std::int32_t newSize = 0;
    if (!call.GetInteger(1, newSize)) {
        call.SetResultString("Error: newSize not an integer");
        return;
    }
    file::ErrorText error;
    file::FileSetSize(call.self().file, newSize, error);
    call.SetResultString(error.c_str());
}

void HandleGetFilePosition(LingoCall& call) {
    file::ErrorText error;
    std::int32_t position = 0;
    if (file::FileGetPosition(call.self().file, position, error) == kMoaOk) {
        call.SetResultInteger(position);
    } else {
        call.SetResultString(error.c_str());
    }
}

void HandleSetFilePosition(LingoCall& call) {
    std::int32_t newPosition = 0;
    // Only the type is checked here; a negative or too large position goes on to FileSetPosition
    // as it is.
    if (!call.GetInteger(1, newPosition)) {
        call.SetResultString("Error: newPosition not an integer");
        return;
    }
    file::ErrorText error;
    file::FileSetPosition(call.self().file, newPosition, error);
    call.SetResultString(error.c_str());
}

void HandleCloseFile(LingoCall& call) {
    file::ErrorText error;
    // A script may skip this call: MoaDestroy_CLingo closes a file whose isOpen is still set.
    file::FileClose(call.self().file, error);
    call.SetResultString(error.c_str());
}

}  // namespace ferrodex::lingo
