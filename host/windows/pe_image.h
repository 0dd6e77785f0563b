// A module file read as a PE image: its headers, section table and the
// ranges they declare checked against the file's size before anything in
// it is used, so that a truncated or damaged file is refused with a reason.
// Pure code over the file's bytes; nothing here calls the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ferrodex::host::windows {

// The machine numbers of the COFF header that this code knows.
inline constexpr std::uint16_t kMachineI386 = 0x014c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

// The machine of the program being built: the only one whose DLLs it loads.
inline constexpr std::uint16_t kNativeMachine = sizeof(void*) == 8 ? kMachineAmd64 : kMachineI386;

// Reads the whole file (up to a size bound). False with `error` otherwise.
bool ReadModuleFile(const std::string& path, std::string& bytes, std::string& error);

// True when `bytes` is a PE DLL for `machine` whose headers, section table,
// every section's file data and the data directories the loader follows lie
// inside the file and the image. Otherwise false with `error` saying what
// is wrong.
bool CheckLoadableImage(std::string_view bytes, std::string& error,
                        std::uint16_t machine = kNativeMachine);

// The string blocks of the image's version resource as text: a "[block]"
// line for each string table of its StringFileInfo, then a "key=value" line
// for each of its strings, values up to their first zero character, in
// UTF-8. False with `error` when the image has no readable version resource.
bool ReadVersionStrings(std::string_view bytes, std::string& text, std::string& error);

}  // namespace ferrodex::host::windows
