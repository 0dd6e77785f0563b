// The Xtra's classes and their interfaces, the walk over them and the logic
// of the entry points that the host calls by name.
#pragma once

#include <cstdint>

#include "moa/host_contract.h"

namespace ferrodex::xtra {

// Class IDs of our own; the interface IDs are the host's (moa_ids).
inline constexpr MoaId kClassIdCRegister = {{0x46, 0x52, 0x44, 0x58, 0x43, 0x52, 0x65, 0x67, 0x69,
                                             0x73, 0x74, 0x65, 0x72, 0x00, 0x00, 0x01}};
inline constexpr MoaId kClassIdCLingo = {{0x46, 0x52, 0x44, 0x58, 0x43, 0x4C, 0x69, 0x6E, 0x67,
                                          0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

}  // namespace ferrodex::xtra
