// Loads the module that the package names and looks up the entry point the
// host calls first, using the installed host contract header.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "moa/host_contract.h"

static_assert(sizeof(MoaId) == 16);

int main() {
    if (std::strcmp(MODULE_TARGET_FILE, MODULE_VARIABLE) != 0) {
        std::printf("the target names %s, the variable %s\n", MODULE_TARGET_FILE, MODULE_VARIABLE);
        return 1;
    }
    void* module = dlopen(MODULE_TARGET_FILE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("cannot load %s: %s\n", MODULE_TARGET_FILE, dlerror());
        return 1;
    }
    if (dlsym(module, "DLLGETCLASSINFO") == nullptr) {
        std::printf("%s has no DLLGETCLASSINFO\n", MODULE_TARGET_FILE);
        return 1;
    }
    std::printf("module %s\n", MODULE_TARGET_FILE);
    return kMoaOk;
}
