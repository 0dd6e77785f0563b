// The command's platform half, beside signals and the line editor: the
// standard descriptors, terminals, the command's own file, and the few file
// calls whose behaviour differs between systems. Each is filled once per
// platform (posix/, windows/); the portable files use nothing else.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ferrodex::runner {

// ---- the standard descriptors and terminals

// A standard descriptor that the command was started without.
bool DescriptorClosed(int fd);

// Opens the file that swallows what is written and reads as empty; answers
// its descriptor, or -1.
int OpenNullDevice(bool forWriting);

// Bytes in and out as they are, with no line-end translation.
void UseBinaryStandardStreams();

// Typing at a terminal, as opposed to a file, a pipe or a device.
bool InputIsTerminal();
bool OutputIsTerminal();

// ---- files and folders

// The command's own file.
std::filesystem::path SelfPath(std::error_code& ec);

// The characters that make a path name a folder, not a bare name.
std::string_view FolderMarks();

// The window's history file from the environment: the user's state folder,
// or on Windows the local application data folder; empty when none is set.
std::string HistoryPathFromEnvironment();

// Opens a script to read its bytes as they are; -1 and errno on failure,
// EINTR when a signal broke off the wait for a named pipe's writer.
int OpenScript(const std::string& path);

// Makes one folder, private to the user where the system has modes; 0 or
// -1 and errno.
int MakeFolder(const std::filesystem::path& folder);

// Opens `path` for reading, and for writing too when `forWriting` (creating
// it, private to the user), only when it is a regular file: a named pipe or
// a device is refused without waiting for it. Answers the descriptor, or -1,
// the reason in `reason` and errno the system's (0 for a file of another
// kind).
int OpenRegularFile(const std::string& path, bool forWriting, std::string& reason);

// Reads up to `size` bytes from `fd`, waiting for them; answers the count,
// 0 at the end, or -1 and errno. While it waits, a signal that sets `*stop`
// ends the wait with EINTR, and a `*stop` already set reads nothing.
ssize_t ReadInput(int fd, char* data, std::size_t size, const volatile std::sig_atomic_t* stop);

}  // namespace ferrodex::runner
