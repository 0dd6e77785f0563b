// The native files of the DOS file services on Windows, over kernel32.
//
// Opens are the kernel's _lopen. The old compatibility-mode open is carried
// over as the Linux build carries it: against the kernel layer's handles,
// which deny others write access, a read/write open is refused while any
// handle holds the file and a read-only open only beside a read/write
// holder. Windows' own compatibility mode (sharing reading and writing) would
// let the read-only open in beside a writer, so both opens deny writing
// instead, as the kernel layer's do. Only disk files open; a device such as
// NUL or CON is no file of the file system. A file marked read-only does not
// open for read/write.
//
// The stamp is the file's last-write time seen as local time, converted with
// the time zone's rules of that year as far as the system knows them
// (GetTimeZoneInformationForYear, then SystemTimeToTzSpecificLocalTime and
// its reverse), never with today's daylight-saving offset:
// - A time before 1980/01/01 00:00:00 local shows as that date; one after
//   2107/12/31 23:59:59 shows as 2107/12/31 23:59:58, the last stamp the
//   packed date holds. Seconds go down to the even second below.
// - Setting changes the last-write time only; the creation and last-access
//   times are not given to the kernel.
// - Fields out of calendar range are carried over as the C library's mktime()
//   does: 29 February of a common year becomes 1 March.
// - A local time that the change to summer time skips is set as mktime()
//   sets it on Linux, with the offset before the change (02:30 on a day the
//   clock jumps from 02:00 to 03:00 reads back as 03:30); a local time that
//   the change back repeats is set as its first occurrence.
//
// Delete is DeleteFileA; its error codes are sorted into the answers the
// delete handler tells apart. A held file (sharing violation), a read-only
// file and a folder are refused.
#include <cstdint>

#include "dos/native_dos.h"
#include "dos/windows/file_stamp.h"
#include "kernel/windows/windows_files.h"

namespace ferrodex::dos {
namespace {

// 1980/01/01 00:00:00 and 2107/12/31 23:59:58.
constexpr DosDateTime kEarliestStamp = {0x0021, 0x0000};
constexpr DosDateTime kLatestStamp = {0xFF9F, 0xBF7D};

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns

HFILE AsHFile(NativeDosFile file) {
    return static_cast<HFILE>(file);
}

HANDLE AsHandle(NativeDosFile file) {
    return windows_files::AsHandle(AsHFile(file));
}

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

FILETIME FromTicks(std::int64_t ticks) {
    const auto bits = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

// Packs a local date and time from 1980 to 2107 as DOS keeps it.
DosDateTime Pack(const SYSTEMTIME& local) {
    return DosDateTime{
        static_cast<std::uint16_t>((local.wYear - 1980) << 9 | local.wMonth << 5 | local.wDay),
        static_cast<std::uint16_t>(local.wHour << 11 | local.wMinute << 5 | local.wSecond / 2)};
}

// The zone's rules in force in a year where the system knows them, else
// null: today's rules.
const TIME_ZONE_INFORMATION* RulesOf(WORD year, TIME_ZONE_INFORMATION* rules) {
    return ::GetTimeZoneInformationForYear(year, nullptr, rules) != 0 ? rules : nullptr;
}

DosDateTime ToStamp(const FILETIME& written) {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    // Only times far past the stamp's years cannot be broken down.
    if (::FileTimeToSystemTime(&written, &utc) == 0) {
        return kLatestStamp;
    }
    TIME_ZONE_INFORMATION rules{};
    if (::SystemTimeToTzSpecificLocalTime(RulesOf(utc.wYear, &rules), &utc, &local) == 0) {
        return utc.wYear < 1980 ? kEarliestStamp : kLatestStamp;
    }
    if (local.wYear < 1980) {
        return kEarliestStamp;
    }
    if (local.wYear > 2107) {
        return kLatestStamp;
    }
    return Pack(local);
}

}  // namespace

DosDateTime LastWriteStamp(const BY_HANDLE_FILE_INFORMATION& info) {
    return ToStamp(info.ftLastWriteTime);
}

namespace {

bool WinGetStamp(NativeDosFile file, DosDateTime* out) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (out == nullptr || ::GetFileInformationByHandle(AsHandle(file), &info) == 0) {
        return false;
    }
    *out = LastWriteStamp(info);
    return true;
}

NativeDosFile WinOpen(const char* name, DosAccess access, DosDateTime* stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    const HFILE file = windows_files::OpenDiskFile(
        name, access == DosAccess::kReadWrite ? OF_READWRITE : OF_READ, &info);
    if (file == HFILE_ERROR) {
        return kNoNativeDosFile;
    }
    if (stamp != nullptr) {
        *stamp = LastWriteStamp(info);
    }
    return file;
}

// The local date and time that DOS words name, fields out of calendar range
// carried into the next year, month, day, hour or minute; false when there is
// no such time.
bool NormalisedLocalTime(DosDateTime stamp, SYSTEMTIME* local) {
    const int year = (stamp.date >> 9) + 1980;
    const int month = (stamp.date >> 5) & 0x0F;
    const int day = stamp.date & 0x1F;
    const int hour = stamp.time >> 11;
    const int minute = (stamp.time >> 5) & 0x3F;
    const int second = (stamp.time & 0x1F) * 2;
    const int monthsFromYear = month - 1;  // the packed month can be 0
    const int yearCarry = monthsFromYear < 0 ? -1 : monthsFromYear / 12;
    SYSTEMTIME monthStart{};
    monthStart.wYear = static_cast<WORD>(year + yearCarry);
    monthStart.wMonth = static_cast<WORD>(monthsFromYear - yearCarry * 12 + 1);
    monthStart.wDay = 1;
    FILETIME start{};
    if (::SystemTimeToFileTime(&monthStart, &start) == 0) {
        return false;
    }
    const std::int64_t seconds = (static_cast<std::int64_t>(day) - 1) * 86400 +
                                 static_cast<std::int64_t>(hour) * 3600 +
                                 static_cast<std::int64_t>(minute) * 60 + second;
    const FILETIME when = FromTicks(Ticks(start) + seconds * kTicksPerSecond);
    return ::FileTimeToSystemTime(&when, local) != 0;
}

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The local time of a UTC time, both as FILETIME ticks.
bool LocalTicks(const TIME_ZONE_INFORMATION* rules, std::int64_t utcTicks,
                std::int64_t* localTicks) {
    const FILETIME utcTime = FromTicks(utcTicks);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localTime{};
    if (::FileTimeToSystemTime(&utcTime, &utc) == 0 ||
        ::SystemTimeToTzSpecificLocalTime(rules, &utc, &local) == 0 ||
        ::SystemTimeToFileTime(&local, &localTime) == 0) {
        return false;
    }
    *localTicks = Ticks(localTime);
    return true;
}

// The UTC time of a local time. A repeated local time is its first
// occurrence. A local time that the change to summer time skips is taken
// with the offset in force before the change, as mktime() does on Linux
// (the kernel's conversion takes the summer offset, an hour earlier).
bool UtcOfLocal(const SYSTEMTIME& local, FILETIME* out) {
    SYSTEMTIME utc{};
    SYSTEMTIME back{};
    FILETIME utcTime{};
    FILETIME localTime{};
    TIME_ZONE_INFORMATION yearRules{};
    const TIME_ZONE_INFORMATION* rules = RulesOf(local.wYear, &yearRules);
    if (::TzSpecificLocalTimeToSystemTime(rules, &local, &utc) == 0 ||
        ::SystemTimeToFileTime(&utc, &utcTime) == 0 ||
        ::SystemTimeToFileTime(&local, &localTime) == 0 ||
        ::SystemTimeToTzSpecificLocalTime(rules, &utc, &back) == 0) {
        return false;
    }
    if (SameTime(back, local)) {
        *out = utcTime;
        return true;
    }
    // Changes of offset are months apart: half a day earlier, the old one.
    const std::int64_t earlier = Ticks(utcTime) - 12 * 3600 * kTicksPerSecond;
    std::int64_t earlierLocal = 0;
    if (!LocalTicks(rules, earlier, &earlierLocal)) {
        return false;
    }
    *out = FromTicks(Ticks(localTime) - (earlierLocal - earlier));
    return true;
}

bool WinSetStamp(NativeDosFile file, DosDateTime stamp) {
    SYSTEMTIME local{};
    FILETIME written{};
    if (!NormalisedLocalTime(stamp, &local) || !UtcOfLocal(local, &written)) {
        return false;
    }
    return ::SetFileTime(AsHandle(file), nullptr, nullptr, &written) != 0;
}

bool WinClose(NativeDosFile file) {
    // The handle is gone even when the kernel reports an error.
    return ::_lclose(AsHFile(file)) == 0;
}

// DOS error codes of a failed delete, as the delete handler tells them apart.
RemoveResult RemoveError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NO_MORE_FILES:
            return RemoveResult::kNotFound;
        case ERROR_ACCESS_DENIED:  // also a folder or a read-only file
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return RemoveResult::kAccessDenied;
        default:
            return RemoveResult::kFailed;
    }
}

RemoveResult WinRemove(const char* name) {
    return ::DeleteFileA(name) != 0 ? RemoveResult::kRemoved : RemoveError(::GetLastError());
}

constexpr NativeDosCalls kWin32Calls = {
    WinOpen, WinGetStamp, WinSetStamp, WinClose, WinRemove,
};

}  // namespace

const NativeDosCalls& PlatformNativeDos() {
    return kWin32Calls;
}

}  // namespace ferrodex::dos
