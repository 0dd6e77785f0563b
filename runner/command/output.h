// Standard output as a message window: what a `put` printed is written out
// when its line ends, so that a kill or a crash loses none of it, while a
// byte string with line ends inside is still written in one piece.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>

namespace ferrodex::runner {

class LineOutput : public std::streambuf {
public:
    // Writes up to `size` bytes; answers the count or -1 with errno set, as
    // write(2) does.
    using WriteFn = std::function<ssize_t(const char* data, std::size_t size)>;
    // Told once, at the first write that fails, with its errno.
    using FailureFn = std::function<void(int error)>;

    LineOutput(WriteFn write, FailureFn onFailure);
    ~LineOutput() override;
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // The errno of the first failed write, 0 while every write succeeded.
    // After a failure the output is dropped, and the stream stays usable.
    int Failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    // Writes out everything held.
    void WriteHeld();

    WriteFn write_;
    FailureFn onFailure_;
    std::string held_;
    int failure_ = 0;
};

// write(2) on `fd`, waiting for room when the descriptor is non-blocking;
// a pipe closed at its other end is EPIPE on every platform. (The
// platform's half.)
ssize_t WriteDescriptor(int fd, const char* data, std::size_t size);

}  // namespace ferrodex::runner
