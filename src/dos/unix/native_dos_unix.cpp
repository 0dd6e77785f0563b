// The native files of the DOS file services on POSIX systems: descriptors.
//
// Only regular files open, as on DOS, where a directory or device is no file
// handle of the file system.
//
// The stamp is the file's last-modification time seen as local time (the
// TZ rules of the C library):
// - A time before 1980/01/01 00:00:00 local shows as that date; one after
//   2107/12/31 23:59:59 shows as 2107/12/31 23:59:58, the last stamp the
//   packed date holds. Seconds go down to the even second below.
// - Setting changes the modification time only: the last-access time is kept
//   as it was (the system moves the status-change time on, as any change
//   does).
// - A local time that a change to daylight-saving time skips is set as
//   mktime() makes it with no daylight-saving hint; glibc moves it on by the
//   length of the gap (02:30 on a day the clock jumps from 02:00 to 03:00
//   becomes 03:30), and that is what reads back. A local time that the change
//   back repeats is set as its first occurrence, the one still in
//   daylight-saving time, whatever mktime() guessed; it reads back as set.
//   Fields out of calendar range are normalised the same way: 29 February of
//   a common year becomes 1 March.
//
// Sharing follows the old compatibility-mode open, against the kernel
// layer's handles, which hold a flock() lock (shared when read-only,
// exclusive when read/write) for as long as they are open: a read/write open
// here takes an exclusive lock, so it is refused while any handle holds the
// file, and a read-only open takes a shared one, refused only beside a
// read/write holder. Either lock is taken without waiting and lasts until the
// close. The locks are advisory: programs that take none are not kept out.
//
// A file with no write permission bits is the old read-only file, for every
// user, the superuser included: it does not open for read/write and cannot
// be deleted.
//
// Delete carries over the platform's sharing rule: a file that a handle of
// the kernel layer holds open cannot be deleted. The file is in use exactly
// when an exclusive lock cannot be had; the name is unlinked while that lock
// is held. When the file cannot be opened to find that out, nothing is
// deleted.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "dos/native_dos.h"
#include "kernel/unix/unix_files.h"

namespace ferrodex::dos {
namespace {

// 1980/01/01 00:00:00 and 2107/12/31 23:59:58.
constexpr DosDateTime kEarliestStamp = {0x0021, 0x0000};
constexpr DosDateTime kLatestStamp = {0xFF9F, 0xBF7D};

using unix_files::LockWithoutWaiting;
using unix_files::OpenRetrying;

int Descriptor(NativeDosFile file) {
    return static_cast<int>(file);
}

// Packs a local date and time from 1980 to 2107 as DOS keeps it.
DosDateTime Pack(const std::tm& local) {
    const int year = local.tm_year + 1900 - 1980;
    // A leap second shows as the last stamp of its minute.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return DosDateTime{
        static_cast<std::uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday),
        static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2)};
}

// The local date and time that DOS words name, every field as stored.
std::tm Unpack(DosDateTime stamp, int isDst) {
    std::tm local{};
    local.tm_year = (stamp.date >> 9) + 1980 - 1900;
    local.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    local.tm_mday = stamp.date & 0x1F;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = (stamp.time >> 5) & 0x3F;
    local.tm_sec = (stamp.time & 0x1F) * 2;
    local.tm_isdst = isDst;
    return local;
}

DosDateTime ToStamp(std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) {
        // Only times far outside the stamp's years cannot be broken down.
        return when < 0 ? kEarliestStamp : kLatestStamp;
    }
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < 1980) {
        return kEarliestStamp;
    }
    if (year > 2107) {
        return kLatestStamp;
    }
    return Pack(local);
}

NativeDosFile UnixOpen(const char* name, DosAccess access, DosDateTime* stamp) {
    const bool readWrite = access == DosAccess::kReadWrite;
    struct stat info;
    const int fd = unix_files::KeepRegularFile(OpenRetrying(name, readWrite ? O_RDWR : O_RDONLY),
                                               readWrite, info);
    if (fd < 0) {
        return kNoNativeDosFile;
    }
    *stamp = ToStamp(info.st_mtim.tv_sec);
    return fd;
}

bool UnixGetStamp(NativeDosFile file, DosDateTime* out) {
    struct stat info;
    if (::fstat(Descriptor(file), &info) != 0) {
        return false;
    }
    *out = ToStamp(info.st_mtim.tv_sec);
    return true;
}

bool Names(std::time_t when, const std::tm& wanted) {
    std::tm local{};
    return ::localtime_r(&when, &local) != nullptr && local.tm_year == wanted.tm_year &&
           local.tm_mon == wanted.tm_mon && local.tm_mday == wanted.tm_mday &&
           local.tm_hour == wanted.tm_hour && local.tm_min == wanted.tm_min &&
           local.tm_sec == wanted.tm_sec;
}

// The POSIX time of a local date and time; false when there is none.
bool ToPosixTime(DosDateTime stamp, std::time_t* out) {
    const std::tm wanted = Unpack(stamp, -1);
    std::tm guess = wanted;
    std::time_t when = std::mktime(&guess);
    if (when == static_cast<std::time_t>(-1)) {
        return false;
    }
    // mktime() picks either instant of a repeated local time, depending on
    // its earlier calls; the other flag finds the second one if there is one.
    if (guess.tm_isdst >= 0) {
        std::tm other = Unpack(stamp, guess.tm_isdst > 0 ? 0 : 1);
        const std::time_t otherWhen = std::mktime(&other);
        if (otherWhen != static_cast<std::time_t>(-1) && otherWhen < when &&
            Names(otherWhen, wanted) && Names(when, wanted)) {
            when = otherWhen;
        }
    }
    *out = when;
    return true;
}

bool UnixSetStamp(NativeDosFile file, DosDateTime stamp) {
    std::time_t when;
    if (!ToPosixTime(stamp, &when)) {
        return false;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // last access stays as it was
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    return ::futimens(Descriptor(file), times) == 0;
}

bool UnixClose(NativeDosFile file) {
    // The descriptor is gone even when close reports an error.
    return ::close(Descriptor(file)) == 0;
}

RemoveResult RemoveError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return RemoveResult::kNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        case ETXTBSY:
        case EISDIR:  // a directory is not a file to delete
            return RemoveResult::kAccessDenied;
        default:
            return RemoveResult::kFailed;
    }
}

RemoveResult UnlinkName(const char* name) {
    return ::unlink(name) == 0 ? RemoveResult::kRemoved : RemoveError(errno);
}

RemoveResult UnixRemove(const char* name) {
    // A link is opened as itself (and fails), so the check below never looks
    // at another file than the one the name deletes.
    const int fd = OpenRetrying(name, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        switch (errno) {
            case ELOOP:  // a link: deleting it leaves its target alone
            case ENXIO:  // a socket: no handle of ours holds one
                return UnlinkName(name);
            default:
                // Not found, or whether a handle holds the file cannot be
                // told (descriptors exhausted, no read permission): nothing
                // is deleted.
                return RemoveError(errno);
        }
    }
    // Held open: the sharing violation. Where the file system keeps no locks,
    // nothing can be held either.
    RemoveResult result;
    struct stat info;
    if (!LockWithoutWaiting(fd, LOCK_EX) && errno == EWOULDBLOCK) {
        result = RemoveResult::kAccessDenied;
    } else if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               unix_files::IsReadOnlyFile(info)) {
        result = RemoveResult::kAccessDenied;
    } else {
        result = UnlinkName(name);
    }
    ::close(fd);
    return result;
}

constexpr NativeDosCalls kUnixCalls = {
    UnixOpen, UnixGetStamp, UnixSetStamp, UnixClose, UnixRemove,
};

}  // namespace

const NativeDosCalls& PlatformNativeDos() {
    return kUnixCalls;
}

}  // namespace ferrodex::dos
