// The table the global handlers call through, swappable for tests.
#include "dos/dos_services.h"

namespace ferrodex::dos {
namespace {
const DosServices* activeServices = nullptr;
}  // namespace

const DosServices& Dos() {
    return activeServices != nullptr ? *activeServices : PlatformDos();
}

void SetDos(const DosServices* services) {
    activeServices = services;
}

}  // namespace ferrodex::dos
