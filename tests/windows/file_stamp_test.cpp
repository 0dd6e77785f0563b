// The stamp answered for a file is its last-write time: of the three times a
// file keeps, only that one moves the answer. Wine keeps the three equal on
// its file systems, so the conversion is given them here apart.
#include "dos/windows/file_stamp.h"

#include <gtest/gtest.h>

namespace ferrodex::dos {
namespace {

FILETIME Utc(WORD year, WORD month, WORD day, WORD hour) {
    SYSTEMTIME utc{};
    utc.wYear = year;
    utc.wMonth = month;
    utc.wDay = day;
    utc.wHour = hour;
    FILETIME time{};
    EXPECT_NE(::SystemTimeToFileTime(&utc, &time), 0);
    return time;
}

BY_HANDLE_FILE_INFORMATION Times(FILETIME created, FILETIME accessed, FILETIME written) {
    BY_HANDLE_FILE_INFORMATION info{};
    info.ftCreationTime = created;
    info.ftLastAccessTime = accessed;
    info.ftLastWriteTime = written;
    return info;
}

TEST(Win32FileStamp, IsTheLastWriteTimeAlone) {
    const FILETIME created = Utc(1990, 3, 4, 5);
    const FILETIME accessed = Utc(2030, 7, 8, 9);
    const FILETIME written = Utc(2005, 10, 11, 12);
    const DosDateTime stamp = LastWriteStamp(Times(created, accessed, written));
    EXPECT_EQ(stamp, LastWriteStamp(Times(written, written, written)));
    EXPECT_NE(stamp, LastWriteStamp(Times(created, created, created)));
    EXPECT_NE(stamp, LastWriteStamp(Times(accessed, accessed, accessed)));
    // Whatever the zone, a local time of 2005 is packed as a day of 2005.
    EXPECT_EQ((stamp.date >> 9) + 1980, 2005);
    EXPECT_EQ((stamp.date >> 5) & 0x0F, 10);
}

}  // namespace
}  // namespace ferrodex::dos
