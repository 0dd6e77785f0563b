// Fixtures of the Windows tests: a file held by another program, a file's
// size by name, and the names of table-driven cases.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "dos/dos_services.h"
#include "stamp/stamp_text.h"

namespace ferrodex::testing {

// A file held through kernel32 directly, standing for another program that
// has the file open with the access and sharing it chose.
class HeldFile {
public:
    HeldFile(const std::string& name, DWORD access, DWORD sharing)
        : handle_(::CreateFileA(name.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() {
        if (held()) {
            ::CloseHandle(handle_);
        }
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

// The size of a file by name, -1 when it cannot be read.
inline std::int64_t FileSizeOf(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) == 0) {
        return -1;
    }
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Marks a file read-only while it lives; the mark is taken off again so
// that the temporary folder can be removed.
class ReadOnlyMark {
public:
    explicit ReadOnlyMark(const std::string& name)
        : name_(name), set_(::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY) != 0) {}
    ~ReadOnlyMark() { ::SetFileAttributesA(name_.c_str(), FILE_ATTRIBUTE_NORMAL); }
    ReadOnlyMark(const ReadOnlyMark&) = delete;
    ReadOnlyMark& operator=(const ReadOnlyMark&) = delete;

    bool set() const { return set_; }

private:
    std::string name_;
    bool set_;
};

// The DOS words of stamp fields, and the text of DOS words.
inline dos::DosDateTime DosStamp(const stamp::StampFields& fields) {
    const stamp::PackedStamp packed = stamp::PackStamp(fields);
    return dos::DosDateTime{packed.date, packed.time};
}
inline std::string StampTextOf(dos::DosDateTime stamp) {
    return stamp::FormatStamp(stamp::PackedStamp{stamp.date, stamp.time}).data();
}

// Names each case of a parameterised test by its label.
struct ByLabel {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.label;
    }
};

}  // namespace ferrodex::testing
