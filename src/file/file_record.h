// The per-object file record and its operations over the kernel's file calls.
// Each operation writes "OK" into the caller's ErrorText first and, on
// failure, overwrites it with the reason; it returns 0 or ErrFileOp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_file.h"
#include "moa/host_contract.h"

namespace ferrodex::file {

// "OK" or a failure message, filled by every operation. The messages are
// constants, so the record of one holds only where it is: no text is copied.
struct ErrorText {
    const char* text = "";
    const char* c_str() const { return text; }
};

struct FileRecord {
    std::int16_t isOpen;    // 1 while a file is open through the record
    std::int16_t canWrite;  // 1 for read/write, 0 for read-only; meaningful while open
    kernel::HFile handle;   // the open file; 0 when none
};

// Permissions 1 opens read-only, 2 read/write (creating a missing file).
MoaError FileOpen(const char* fileName, std::int32_t permissions, FileRecord& file,
                  ErrorText& error);
// Closes the record, also when the kernel refuses the close.
MoaError FileClose(FileRecord& file, ErrorText& error);
// Does not look at canWrite: callers check it first.
MoaError FileWrite(FileRecord& file, const void* bytes, std::int32_t count, ErrorText& error);
// count is in and out: the buffer holds at least that many bytes; on success
// it holds the bytes read, which are fewer than wanted when the end of the
// file comes first.
MoaError FileRead(FileRecord& file, void* buffer, std::int32_t& count, ErrorText& error);

MoaError FileGetPosition(FileRecord& file, std::int32_t& position, ErrorText& error);
MoaError FileSetPosition(FileRecord& file, std::int32_t position, ErrorText& error);
// Leaves the position unchanged.
MoaError FileGetSize(FileRecord& file, std::int32_t& size, ErrorText& error);
// Does not look at canWrite: callers check it first.
MoaError FileSetSize(FileRecord& file, std::int32_t size, ErrorText& error);

}  // namespace ferrodex::file
