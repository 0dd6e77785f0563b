// The global handlers: a file's time stamp as text, read and set by name, and
// deleting a file. They use none of the object's state; each opens at most
// one file of its own and closes it before it answers.
#include "dos/dos_services.h"
#include "lingo/handlers.h"
#include "stamp/stamp_text.h"

namespace ferrodex::lingo {
namespace {

// The stamp as the text logic packs it and as the DOS services keep it: the
// same two words.
stamp::PackedStamp FromDos(dos::DosDateTime stamp) {
    return stamp::PackedStamp{stamp.date, stamp.time};
}
dos::DosDateTime ToDos(stamp::PackedStamp stamp) {
    return dos::DosDateTime{stamp.date, stamp.time};
}

// Global handlers take their Lingo arguments from index 0.
constexpr int kFileNameArg = 0;
constexpr int kTimeStampArg = 1;

constexpr const char* kOk = "OK";
constexpr const char* kFileNameError = "Error: couldn't access filename parameter";
constexpr const char* kTimeStampError = "Error: couldn't access timeStamp parameter";
constexpr const char* kOpenForReadError = "Error: couldn't open file for read";
constexpr const char* kOpenForReadWriteError = "Error: couldn't open file for read/write";
constexpr const char* kGetStampError = "Error: couldn't get time stamp";
constexpr const char* kSetStampError = "Error: couldn't update time stamp";
constexpr const char* kNotFoundError = "Error: file not found";
constexpr const char* kCannotDeleteError = "Error: can't delete file";
constexpr const char* kDeleteTroubleError = "Error: trouble deleting file";

}  // namespace

void HandleGetFileTime(LingoCall& call) {
    char fileName[kFileNameBufferSize];
    if (!call.GetString(kFileNameArg, fileName, kFileNameBufferSize)) {
        call.SetResultString(kFileNameError);
        return;
    }
    const dos::DosServices& os = dos::Dos();
    dos::DosHandle handle = 0;
    if (!os.osOpen(fileName, dos::DosAccess::kReadOnly, &handle)) {
        call.SetResultString(kOpenForReadError);
        return;
    }
    dos::DosDateTime packed{};
    if (!os.osGetStamp(handle, &packed)) {
        os.osClose(handle);
        call.SetResultString(kGetStampError);
        return;
    }
    os.osClose(handle);
    call.SetResultString(stamp::FormatStamp(FromDos(packed)).data());
}

void HandleSetFileTime(LingoCall& call) {
    char fileName[kFileNameBufferSize];
    if (!call.GetString(kFileNameArg, fileName, kFileNameBufferSize)) {
        call.SetResultString(kFileNameError);
        return;
    }
    char timeStamp[stamp::kStampBufferSize];
    if (!call.GetString(kTimeStampArg, timeStamp, static_cast<std::int32_t>(sizeof timeStamp))) {
        call.SetResultString(kTimeStampError);
        return;
    }
    // The form is checked before the open, the values only after it.
    const auto fields = stamp::ParseStamp(timeStamp);
    if (!fields) {
        call.SetResultString(stamp::kStampFormatError);
        return;
    }
    const dos::DosServices& os = dos::Dos();
    dos::DosHandle handle = 0;
    if (!os.osOpen(fileName, dos::DosAccess::kReadWrite, &handle)) {
        call.SetResultString(kOpenForReadWriteError);
        return;
    }
    if (const char* message = stamp::CheckStamp(*fields)) {
        call.SetResultString(message);
        os.osClose(handle);
        return;
    }
    if (os.osSetStamp(handle, ToDos(stamp::PackStamp(*fields)))) {
        call.SetResultString(kOk);
    } else {
        call.SetResultString(kSetStampError);
    }
    os.osClose(handle);
}

void HandleDeleteFile(LingoCall& call) {
    char fileName[kFileNameBufferSize];
    if (!call.GetString(kFileNameArg, fileName, kFileNameBufferSize)) {
        call.SetResultString(kFileNameError);
        return;
    }
    switch (dos::Dos().osRemove(fileName)) {
        case dos::RemoveResult::kRemoved:
            call.SetResultString(kOk);
            return;
        case dos::RemoveResult::kNotFound:
            call.SetResultString(kNotFoundError);
            return;
        case dos::RemoveResult::kAccessDenied:
            call.SetResultString(kCannotDeleteError);
            return;
        case dos::RemoveResult::kFailed:
            break;
    }
    call.SetResultString(kDeleteTroubleError);
}

}  // namespace ferrodex::lingo
