// A file the kernel layer created is held as an opened one is: another
// program that asks to write beside it is refused with a sharing violation,
// one that reads and lets others write is let in.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "kernel/kernel_file.h"
#include "support/temp_dir.h"

namespace ferrodex::kernel {
namespace {

TEST(Win32CreatedFile, RefusesAnotherWriterWithASharingViolation) {
    testing::TempDir dir;
    const std::string name = dir.Path("created.bin");
    const KernelFileCalls& k = PlatformKernel();
    const HFile created = k._lcreat(name.c_str(), 0);
    ASSERT_NE(created, kFileError);
    const struct {
        const char* name;
        DWORD access;
        DWORD sharing;
        DWORD error;  // 0: let in
    } kOthers[] = {
        {"a writer sharing everything", GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, ERROR_SHARING_VIOLATION},
        {"a reader and writer sharing reading", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
         ERROR_SHARING_VIOLATION},
        {"a reader sharing writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
    };
    for (const auto& other : kOthers) {
        SCOPED_TRACE(other.name);
        const HANDLE handle = ::CreateFileA(name.c_str(), other.access, other.sharing, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
        EXPECT_EQ(error, other.error);
    }
    EXPECT_EQ(k._hwrite(created, "mine", 4), 4);
    EXPECT_EQ(k._lclose(created), 0);
    // Closed, the file is free to write.
    const HANDLE after = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    ::CloseHandle(after);
}

}  // namespace
}  // namespace ferrodex::kernel
