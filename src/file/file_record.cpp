// The file record's operations. Each writes "OK" into the caller's ErrorText
// first, so a caller can answer that text whatever happened.
#include "file/file_record.h"

#include <cstdint>
#include <limits>

namespace ferrodex::file {
namespace {

using kernel::HFile;
using kernel::Kernel;
using kernel::kFileError;
using kernel::kSeekBegin;
using kernel::kSeekCurrent;
using kernel::kSeekEnd;

constexpr int kOpenReadDenyWrite = kernel::kOpenRead | kernel::kShareDenyWrite;
constexpr int kOpenReadWriteDenyWrite = kernel::kOpenReadWrite | kernel::kShareDenyWrite;
constexpr int kNormalFile = 0;
constexpr std::int64_t kLargestPosition = std::numeric_limits<std::int32_t>::max();

// Every text given here is a constant that outlives the ErrorText.
void Say(ErrorText& error, const char* text) {
    error.text = text;
}

MoaError Fail(ErrorText& error, const char* text) {
    Say(error, text);
    return ErrFileOp;
}

// "OK", then the open check shared by every operation but open and close.
bool StartOnOpenRecord(const FileRecord& file, ErrorText& error) {
    Say(error, "OK");
    if (file.isOpen == 0) {
        Say(error, "Error: no file structure is open");
        return false;
    }
    return true;
}

std::int32_t Seek(const FileRecord& file, std::int32_t offset, int origin) {
    return kernel::KernelSeek(file.handle, offset, origin);
}

// A read that came back with fewer bytes than wanted: clipped by the end of
// the file (the count becomes the bytes read) or failed. Kept out of line, so
// the common read stays small enough to be inlined into its callers.
[[gnu::cold]] MoaError FinishShortRead(FileRecord& file, std::int32_t position, std::int32_t read,
                                       std::int32_t& count, ErrorText& error) {
    if (read < 0 || read > count) {
        return Fail(error, "Error: couldn't read data");
    }
    const std::int32_t size = Seek(file, 0, kSeekEnd);
    if (size == -1) {
        return Fail(error, "Error: trouble checking size");
    }
    // Back to just past the bytes read; the seek to the end moved there.
    const std::int64_t after = std::int64_t{position} + read;
    if (after > kLargestPosition ||
        Seek(file, static_cast<std::int32_t>(after), kSeekBegin) == -1) {
        return Fail(error, "Error: trouble checking size");
    }
    // Short because the end came first: the read was clipped, not failed.
    if (after < size) {
        return Fail(error, "Error: couldn't read data");
    }
    count = read;
    return kMoaOk;
}

}  // namespace

MoaError FileOpen(const char* fileName, std::int32_t permissions, FileRecord& file,
                  ErrorText& error) {
    Say(error, "OK");
    if (permissions < 1 || permissions > 2) {
        return Fail(error, "Error: permissions must be 1 (read only) or 2 (read/write)");
    }
    if (file.isOpen == 1) {
        return Fail(error, "Error: file already open");
    }
    file.canWrite = permissions == 2 ? 1 : 0;
    HFile handle;
    if (permissions == 2) {
        handle = Kernel()._lopen(fileName, kOpenReadWriteDenyWrite);
        if (handle == kFileError) {
            // Creates only a name under which no file exists yet.
            handle = Kernel()._lcreat(fileName, kNormalFile);
        }
    } else {
        handle = Kernel()._lopen(fileName, kOpenReadDenyWrite);
    }
    if (handle == kFileError) {
        file.handle = 0;
        return Fail(error, "Error: couldn't create or open file");
    }
    file.handle = handle;
    file.isOpen = 1;
    return kMoaOk;
}

MoaError FileClose(FileRecord& file, ErrorText& error) {
    Say(error, "OK");
    if (file.isOpen == 0) {
        return Fail(error, "Error: no file is open");
    }
    MoaError code = kMoaOk;
    if (Kernel()._lclose(file.handle) == kFileError) {
        code = Fail(error, "Error: couldn't close file");
    } else {
        file.handle = 0;
    }
    file.isOpen = 0;
    return code;
}

MoaError FileWrite(FileRecord& file, const void* bytes, std::int32_t count, ErrorText& error) {
    if (!StartOnOpenRecord(file, error)) {
        return ErrFileOp;
    }
    const std::int32_t written = kernel::KernelWrite(file.handle, bytes, count);
    if (written == -1 || written != count) {
        return Fail(error, "Error: couldn't write data");
    }
    return kMoaOk;
}

MoaError FileRead(FileRecord& file, void* buffer, std::int32_t& count, ErrorText& error) {
    if (!StartOnOpenRecord(file, error)) {
        return ErrFileOp;
    }
    const std::int32_t position = Seek(file, 0, kSeekCurrent);
    if (position == -1) {
        return Fail(error, "Error: trouble checking position");
    }
    // The read itself stops at the end of the file, wherever another program
    // may have moved it: a read inside the file is one kernel call, and the
    // size is asked for only when fewer bytes came than wanted.
    const std::int32_t read = kernel::KernelRead(file.handle, buffer, count);
    if (read == count && read >= 0) {
        return kMoaOk;
    }
    return FinishShortRead(file, position, read, count, error);
}

MoaError FileGetPosition(FileRecord& file, std::int32_t& position, ErrorText& error) {
    if (!StartOnOpenRecord(file, error)) {
        return ErrFileOp;
    }
    const std::int32_t current = Seek(file, 0, kSeekCurrent);
    if (current == -1) {
        return Fail(error, "Error: couldn't get file position");
    }
    position = current;
    return kMoaOk;
}

MoaError FileSetPosition(FileRecord& file, std::int32_t position, ErrorText& error) {
    if (!StartOnOpenRecord(file, error)) {
        return ErrFileOp;
    }
    if (position < 0) {
        return Fail(error, "Error: negative file position");
    }
    const std::int32_t old = Seek(file, 0, kSeekCurrent);
    if (old == -1) {
        return Fail(error, "Error: trouble checking position");
    }
    const std::int32_t size = Seek(file, 0, kSeekEnd);
    if (size == -1) {
        return Fail(error, "Error: trouble checking size");
    }
    if (position > size) {
        Seek(file, old, kSeekBegin);
        return Fail(error, "Error: position larger than file size");
    }
    if (Seek(file, position, kSeekBegin) == -1) {
        return Fail(error, "Error: trouble positioning");
    }
    return kMoaOk;
}

MoaError FileGetSize(FileRecord& file, std::int32_t& size, ErrorText& error) {
    if (!StartOnOpenRecord(file, error)) {
        return ErrFileOp;
    }
    const std::int32_t position = Seek(file, 0, kSeekCurrent);
    if (position == -1) {
        return Fail(error, "Error: trouble checking position");
    }
    const std::int32_t end = Seek(file, 0, kSeekEnd);
    Seek(file, position, kSeekBegin);
    if (end == -1) {
        return Fail(error, "Error: trouble checking size");
    }
    size = end;
    return kMoaOk;
}

MoaError FileSetSize(FileRecord& file, std::int32_t size, ErrorText& error) {
    if (!StartOnOpenRecord(file, error)) {
        return ErrFileOp;
    }
    if (size < 0) {
        return Fail(error, "Error: negative file size");
    }
    const std::int32_t position = Seek(file, 0, kSeekCurrent);
    const std::int32_t returnTo = (position == -1 || position > size) ? size : position;
    if (Seek(file, size, kSeekBegin) == -1) {
        return Fail(error, "Error: can't set file size");
    }
    // A write of zero bytes sets the file's length to the position. When it
    // fails the size is what it was, and so is the position: a position past
    // the end would make the next write leave a gap.
    if (Kernel()._lwrite(file.handle, "", 0) == -1) {
        if (position != -1) {
            Seek(file, position, kSeekBegin);
        }
        return Fail(error, "Error: can't flush file");
    }
    if (Seek(file, returnTo, kSeekBegin) == -1) {
        return Fail(error, "Error: trouble positioning after setting size");
    }
    return kMoaOk;
}

}  // namespace ferrodex::file
