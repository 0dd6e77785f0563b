/* The script-level loops as bare system calls, for the whole-process
 * comparison with the same loops run by ferrodex and by Python.
 *
 *   bare_loops read_short|write_short|read_bytes|write_bytes PATH N
 *
 * Numeric loops make N 2-byte calls from the start of the file; bulk loops
 * make N rounds of 1000 64000-byte calls, each round from the start. Each
 * prints the number of bytes moved, which the caller checks. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBulkBytes = 64000, kCallsPerRound = 1000 };

static int Fail(const char* what) {
    perror(what);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bare_loops read_short|write_short|read_bytes|write_bytes PATH N\n");
        return 64;
    }
    const char* op = argv[1];
    const long n = strtol(argv[3], NULL, 10);
    const int writing = strncmp(op, "write", 5) == 0;
    const int fd = open(argv[2], writing ? O_RDWR : O_RDONLY);
    if (fd < 0) {
        return Fail(argv[2]);
    }
    static char buffer[kBulkBytes];
    memset(buffer, 0x21, sizeof buffer);
    long long moved = 0;
    if (strcmp(op, "read_short") == 0 || strcmp(op, "write_short") == 0) {
        for (long i = 0; i < n; ++i) {
            const ssize_t done =
                writing ? pwrite(fd, buffer, 2, moved) : pread(fd, buffer, 2, moved);
            if (done != 2) {
                return Fail(op);
            }
            moved += done;
        }
    } else if (strcmp(op, "read_bytes") == 0 || strcmp(op, "write_bytes") == 0) {
        for (long round = 0; round < n; ++round) {
            if (lseek(fd, 0, SEEK_SET) != 0) {
                return Fail("lseek");
            }
            for (int i = 0; i < kCallsPerRound; ++i) {
                const ssize_t done =
                    writing ? write(fd, buffer, kBulkBytes) : read(fd, buffer, kBulkBytes);
                if (done != kBulkBytes) {
                    return Fail(op);
                }
                moved += done;
            }
        }
    } else {
        fprintf(stderr, "bare_loops: unknown loop %s\n", op);
        return 64;
    }
    printf("%lld\n", moved);
    return close(fd) == 0 ? 0 : Fail("close");
}
