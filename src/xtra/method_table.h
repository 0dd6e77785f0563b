// The Lingo method table text and its registration with the host.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "moa/host_contract.h"

namespace ferrodex::xtra {

inline constexpr std::size_t kMsgTableCapacity = 16000;
inline constexpr std::size_t kMsgTablePieceCount = 7;

// The text in the order it is assembled: the header, then the lines from
// methods 0, 2, 5, 8, 17 and 25 on. Each piece ends with a line feed.
extern const std::array<std::string_view, kMsgTablePieceCount> kMsgTablePieces;

// Where Register assembles the text. The host keeps its address, so the
// buffer lives as long as the module and only Register writes it.
extern char MsgTableBuffer[kMsgTableCapacity];

// Adds the registry entry of the Lingo class and publishes the text under
// "msgTable". Answers the registry's code when the entry is refused (the
// buffer untouched, nothing published), otherwise the dictionary's code.
// Keeps no reference to the entry's dictionary.
MoaError Register(InterfaceObject* self, HostRegistry* registry, HostDict* xtraDict);

}  // namespace ferrodex::xtra
