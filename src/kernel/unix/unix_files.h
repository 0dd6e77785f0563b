// Opening files on POSIX systems as the kernel's and the DOS fillings both
// need: without waiting, regular files only, the read-only attribute and the
// flock() sharing lock.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ferrodex::unix_files {

// Opens non-blocking, so that a FIFO without a writer or a device cannot
// hold the call up; retries when a signal interrupts it.
inline int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// LOCK_SH or LOCK_EX, refused at once when another holder conflicts.
inline bool LockWithoutWaiting(int fd, int kind) {
    int locked;
    do {
        locked = ::flock(fd, kind | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// No write permission bit for anyone: the old read-only attribute, for every
// user, the superuser included.
inline bool IsReadOnlyFile(const struct stat& info) {
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Keeps a descriptor from OpenRetrying when it names a regular file that
// writes may reach (when `writes`), takes the sharing lock (exclusive for
// writes) and makes it blocking again; closes it and answers -1 otherwise.
// `info` holds what fstat found.
inline int KeepRegularFile(int fd, bool writes, struct stat& info) {
    if (fd < 0) {
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writes && IsReadOnlyFile(info)) ||
        !LockWithoutWaiting(fd, writes ? LOCK_EX : LOCK_SH) || flags == -1 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace ferrodex::unix_files
