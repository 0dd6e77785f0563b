// The host's side of registration: the registry and the entry dictionary it
// hands to the Xtra's Register, recording what the Xtra did with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/strict_host.h"
#include "moa/host_contract.h"

namespace ferrodex::host {

// What the Xtra did with the registry and the entry dictionary.
struct Registration {
    int addCalls = 0;
    HostDict* xtraDict = nullptr;
    MoaId classId{};
    MoaId interfaceId{};
    int entryRefs = 0;  // AddRef less Release on the entry dictionary
    struct Put {
        std::int32_t type;
        std::int32_t size;
        std::string key;
        std::string text;  // copied at once: the host stores the table
    };
    std::vector<Put> puts;
};

// A registry whose hostAddRegistryEntry hands out one entry dictionary;
// breaches (a release of either, a null argument) go to the host.
struct RegistryObjects {
    explicit RegistryObjects(StrictHost& strictHost);
    RegistryObjects(const RegistryObjects&) = delete;
    RegistryObjects& operator=(const RegistryObjects&) = delete;

    HostRegistry* registry() { return &registryObject.base; }

    struct RegistryObject {
        HostRegistry base;
        RegistryObjects* owner;
    };
    struct EntryObject {
        HostEntryDict base;
        RegistryObjects* owner;
    };

    StrictHost& host;
    Registration registration;
    RegistryObject registryObject;
    EntryObject entryObject;
};

}  // namespace ferrodex::host
