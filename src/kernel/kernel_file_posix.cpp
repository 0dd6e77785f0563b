// The kernel's file calls over POSIX descriptors.
//
// Handles are small numbers of our own (1 to kMaxHandles) mapped to
// descriptors. Sharing: every open holds a flock() lock on its descriptor, a
// shared one for read-only opens and an exclusive one for read/write opens,
// taken without waiting. flock locks belong to the open file description, so
// they conflict between handles of one process as well as across processes:
// read-only opens of a file coexist, while a read/write open refuses, and is
// refused by, every other open of it. That is the old "deny others write
// access" mode.
//
// Because nobody else can write a file while we hold it, each handle keeps
// its position and size itself and reads and writes with pread/pwrite: a
// read or write is one system call, a seek none. Positions and sizes that do
// not fit a 32-bit signed number are failures, never cut-off numbers.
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
    std::int64_t size = 0;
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
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes the sharing lock and registers the descriptor; closes it on failure.
HFile Adopt(int fd, bool exclusive) {
    if (fd < 0) {
        return kFileError;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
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
    files[slot] = OpenFile{fd, 0, static_cast<std::int64_t>(info.st_size)};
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
    if (entry.position > entry.size) {
        entry.size = entry.position;
    }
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
        case kSeekEnd:
            base = entry->size;
            break;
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
    if (rc != 0) {
        return -1;
    }
    entry->size = entry->position;
    return 0;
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
