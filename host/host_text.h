// Small text helpers of the emulated host and its tests: hex numbers,
// counted nouns, ASCII case, ID comparison and readable byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "moa/host_contract.h"

namespace ferrodex::host {

// "0x" and upper-case hex digits: 0x80040002, 0x1000.
std::string Hex(std::uint64_t number);
// "1 block", "3 blocks".
std::string Plural(std::size_t count, const char* noun);

// Two IDs are the same when all 16 bytes are.
bool SameId(const MoaId& a, const MoaId& b);

char LowerAscii(char c);
std::string LowerAscii(std::string_view text);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The bytes as they would be written in a C string, without the quotes:
// printable ASCII as itself, '"' and '\' escaped, every other byte \xHH.
std::string EscapeBytes(std::string_view bytes);

}  // namespace ferrodex::host
