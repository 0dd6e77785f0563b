// The kernel's file calls over POSIX descriptors.
//
// Handles are small numbers of our own (1 to kMaxHandles) mapped to
// descriptors. Sharing: every open holds a flock() lock on its descriptor, a
// shared one for read-only opens and an exclusive one for read/write opens,
// taken without waiting. flock locks belong to the open file description, so
// they conflict between handles of one process as well as across processes:
// read-only opens of a file coexist, while a read/write open refuses, and is
// refused by, every other open of it. That is the old "deny others write
// access" mode. The locks are advisory: a program that takes none can still
// write or truncate the file.
//
// Opens never wait: the name is opened non-blocking, so that a FIFO without a
// writer or a device cannot hold the call up, and only a regular file is
// kept. A file with no write permission bits is the old read-only file: it
// opens for reading only, for every user.
//
// Each handle keeps its position itself and reads and writes with
// pread/pwrite, so a read or write is one system call and a seek from the
// start or the position none. The size is never kept: a seek from the end
// asks the system (fstat), so that it sees what other programs did to the
// file. Positions and sizes that do not fit a 32-bit signed number are
// failures, never cut-off numbers.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/kernel_file.h"

namespace ferrodex::kernel {
namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxHandles = 32767;

struct OpenFile {
    int fd = -1;
    std::int64_t position = 0;
};

// Slot i holds handle i + 1; a slot with fd -1 is free.
std::vector<OpenFile>& OpenFiles() {
    static std::vector<OpenFile> files;
    return files;
}

OpenFile* Lookup(HFile file) {
    auto& files = OpenFiles();
    if (file < 1 || static_cast<std::size_t>(file) > files.size()) {
        return nullptr;
    }
    OpenFile& entry = files[static_cast<std::size_t>(file) - 1];
    return entry.fd >= 0 ? &entry : nullptr;
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// No write permission bit for anyone: the old read-only attribute.
bool IsReadOnlyFile(const struct stat& info) {
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Keeps a descriptor opened non-blocking when it names a regular file that
// the access allows, takes the sharing lock, makes it blocking again and
// registers it; closes it on any failure.
HFile Adopt(int fd, bool readWrite) {
    if (fd < 0) {
        return kFileError;
    }
    struct stat info;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (readWrite && IsReadOnlyFile(info)) ||
        ::flock(fd, (readWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 || flags == -1 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return kFileError;
    }
    auto& files = OpenFiles();
    std::size_t slot = 0;
    while (slot < files.size() && files[slot].fd >= 0) {
        ++slot;
    }
    if (slot >= kMaxHandles) {
        ::close(fd);
        return kFileError;
    }
    if (slot == files.size()) {
        files.emplace_back();
    }
    files[slot] = OpenFile{fd, 0};
    return static_cast<HFile>(slot + 1);
}

HFile PosixOpen(const char* name, int mode) {
    if (name == nullptr) {
        return kFileError;
    }
    const int access = mode & 0x3;
    const bool readWrite = access != kOpenRead;
    const int flags = access == kOpenRead ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
    return Adopt(OpenRetrying(name, flags), readWrite);
}

HFile PosixCreate(const char* name, int /*attribute*/) {
    if (name == nullptr) {
        return kFileError;
    }
    // Exclusive create: an existing file is never emptied.
    return Adopt(OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL, 0666), true);
}

std::int32_t PosixRead(HFile file, void* buffer, std::int32_t count) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr || count < 0 || (count > 0 && buffer == nullptr)) {
        return -1;
    }
    // Nothing is read past the largest position.
    if (entry->position + count > kMaxOffset) {
        count = static_cast<std::int32_t>(kMaxOffset - entry->position);
    }
    auto* bytes = static_cast<char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(entry->fd, bytes + done, static_cast<std::size_t>(count - done),
                                  static_cast<off_t>(entry->position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::int32_t>(n);
    }
    entry->position += done;
    return done;
}

std::int32_t WriteAt(OpenFile& entry, const void* buffer, std::int32_t count) {
    if (count < 0 || (count > 0 && buffer == nullptr) || entry.position + count > kMaxOffset) {
        return -1;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(entry.fd, bytes + done, static_cast<std::size_t>(count - done),
                                   static_cast<off_t>(entry.position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::int32_t>(n);
    }
    entry.position += done;
    return done == count || done > 0 ? done : -1;
}

std::int32_t PosixWrite(HFile file, const void* buffer, std::int32_t count) {
    OpenFile* entry = Lookup(file);
    return entry == nullptr ? -1 : WriteAt(*entry, buffer, count);
}

std::int32_t PosixSeek(HFile file, std::int32_t offset, int origin) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr) {
        return -1;
    }
    std::int64_t base;
    switch (origin) {
        case kSeekBegin:
            base = 0;
            break;
        case kSeekCurrent:
            base = entry->position;
            break;
        case kSeekEnd: {
            struct stat info;
            if (::fstat(entry->fd, &info) != 0) {
                return -1;
            }
            base = static_cast<std::int64_t>(info.st_size);
            break;
        }
        default:
            return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > kMaxOffset) {
        return -1;
    }
    entry->position = target;
    return static_cast<std::int32_t>(target);
}

std::int32_t PosixWriteShort(HFile file, const void* buffer, std::uint16_t count) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr) {
        return -1;
    }
    if (count > 0) {
        return WriteAt(*entry, buffer, count);
    }
    // A write of zero bytes sets the length to the position.
    int rc;
    do {
        rc = ::ftruncate(entry->fd, static_cast<off_t>(entry->position));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

HFile PosixClose(HFile file) {
    OpenFile* entry = Lookup(file);
    if (entry == nullptr) {
        return kFileError;
    }
    const int fd = entry->fd;
    *entry = OpenFile{};
    // The descriptor is gone even when close reports an error.
    return ::close(fd) == 0 ? 0 : kFileError;
}

constexpr KernelFileCalls kPosixCalls = {
    PosixOpen, PosixCreate, PosixRead, PosixWrite, PosixSeek, PosixWriteShort, PosixClose,
};

}  // namespace

const KernelFileCalls& PlatformKernel() {
    return kPosixCalls;
}

}  // namespace ferrodex::kernel
