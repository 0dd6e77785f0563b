// A module file read as an ELF image: its header, program headers and
// section table checked against the file's size before anything in it is
// used, so that a truncated or damaged file is refused with a reason.
#pragma once

#include <string>
#include <string_view>

namespace ferrodex::host::posix {

// Reads the whole file (up to a size bound). False with `error` otherwise.
bool ReadModuleFile(const std::string& path, std::string& bytes, std::string& error);

// True when `bytes` is an ELF image of this machine's class and byte order
// whose header and the ranges it declares (the program headers, every
// loaded segment, the dynamic segment, the section table) lie inside the
// file. Otherwise false with `error` saying what is wrong.
bool CheckLoadableImage(std::string_view bytes, std::string& error);

// The contents of the named section. False with `error` otherwise.
bool FindSection(std::string_view bytes, std::string_view wanted, std::string& contents,
                 std::string& error);

}  // namespace ferrodex::host::posix
