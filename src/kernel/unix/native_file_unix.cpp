// The native files of the kernel's file calls on POSIX systems: descriptors.
//
// Sharing: every open holds a flock() lock on its descriptor, a shared one
// for read-only opens and an exclusive one otherwise, taken without waiting.
// flock locks belong to the open file description, so they conflict between
// descriptors of one process as well as across processes: read-only opens of
// a file coexist, while a read/write open refuses, and is refused by, every
// other open of it. That is the old "deny others write access" mode. The
// locks are advisory: a program that takes none can still write or truncate
// the file.
//
// Opens never wait: the name is opened non-blocking, so that a FIFO without a
// writer or a device cannot hold the call up, and only a regular file is
// kept. A file with no write permission bits is the old read-only file: it
// opens for reading only, for every user.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "kernel/native_file.h"
#include "kernel/unix/unix_files.h"

namespace ferrodex::kernel {
namespace {

// Keeps a descriptor as a native file, or answers kNoNativeFile.
NativeFile Keep(int fd, bool writes) {
    struct stat info;
    const int kept = unix_files::KeepRegularFile(fd, writes, info);
    return kept < 0 ? kNoNativeFile : kept;
}

NativeFile UnixOpen(const char* name, NativeAccess access) {
    switch (access) {
        case NativeAccess::kRead:
            return Keep(unix_files::OpenRetrying(name, O_RDONLY), false);
        case NativeAccess::kWrite:
            return Keep(unix_files::OpenRetrying(name, O_WRONLY), true);
        case NativeAccess::kReadWrite:
            return Keep(unix_files::OpenRetrying(name, O_RDWR), true);
    }
    return kNoNativeFile;
}

NativeFile UnixCreate(const char* name) {
    // Exclusive create: an existing file is never emptied.
    return Keep(unix_files::OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL, 0666), true);
}

int Descriptor(NativeFile file) {
    return static_cast<int>(file);
}

std::int32_t UnixReadAt(NativeFile file, void* buffer, std::int32_t count, std::int64_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(Descriptor(file), bytes + done, static_cast<std::size_t>(count - done),
                    static_cast<off_t>(offset + done));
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
    return done;
}

std::int32_t UnixWriteAt(NativeFile file, const void* buffer, std::int32_t count,
                         std::int64_t offset) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(Descriptor(file), bytes + done, static_cast<std::size_t>(count - done),
                     static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::int32_t>(n);
    }
    return done == count || done > 0 ? done : -1;
}

std::int64_t UnixSize(NativeFile file) {
    struct stat info;
    return ::fstat(Descriptor(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool UnixResize(NativeFile file, std::int64_t size) {
    int rc;
    do {
        rc = ::ftruncate(Descriptor(file), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool UnixClose(NativeFile file) {
    // The descriptor is gone even when close reports an error.
    return ::close(Descriptor(file)) == 0;
}

constexpr NativeFileCalls kUnixCalls = {
    UnixOpen, UnixCreate, UnixReadAt, UnixWriteAt, UnixSize, UnixResize, UnixClose,
};

}  // namespace

std::int32_t PlatformReadAt(NativeFile file, void* buffer, std::int32_t count,
                            std::int64_t offset) {
    return UnixReadAt(file, buffer, count, offset);
}

std::int32_t PlatformWriteAt(NativeFile file, const void* buffer, std::int32_t count,
                             std::int64_t offset) {
    return UnixWriteAt(file, buffer, count, offset);
}

const NativeFileCalls& PlatformNativeFiles() {
    return kUnixCalls;
}

}  // namespace ferrodex::kernel
