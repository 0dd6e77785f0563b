// The registry and the entry dictionary of registration.
#include "host/registry_objects.h"

#include <algorithm>

namespace ferrodex::host {
namespace {

// The cast works because base is the first member of RegistryObject, so a pointer to it is also a
// pointer to the whole object, whose owner leads back. Moving base down would break it.
RegistryObjects& Of(HostRegistry* self) {
    return *reinterpret_cast<RegistryObjects::RegistryObject*>(self)->owner;
}
RegistryObjects& Of(HostEntryDict* self) {
    return *reinterpret_cast<RegistryObjects::EntryObject*>(self)->owner;
}

MoaError RegistryQuery(HostRegistry*, const MoaId*, void**) {
    return ErrNoInterface;
}
std::uint32_t RegistryAddRef(HostRegistry*) {
    return 1;
}
std::uint32_t RegistryRelease(HostRegistry* self) {
    Of(self).host.AddViolation("HostRegistry released by the Xtra, which holds no reference");
    return 1;
}
MoaError AddRegistryEntry(HostRegistry* self, HostDict* xtraDict, const MoaId* classId,
                          const MoaId* interfaceId, HostEntryDict** entry) {
    RegistryObjects& o = Of(self);
    // The dictionary the Xtra passes as xtraDict is recorded without a check, so it may be null;
    // the two ids are read below and must not be.
    if (classId == nullptr || interfaceId == nullptr || entry == nullptr) {
        o.host.AddViolation("hostAddRegistryEntry: null argument");
        return ErrHostBadValue;
    }
    Registration& r = o.registration;
    // Refused calls are not counted. A second good call raises the count but overwrites the ids of
    // the first.
    ++r.addCalls;
    r.xtraDict = xtraDict;
    r.classId = *classId;
    r.interfaceId = *interfaceId;
    *entry = &o.entryObject.base;
    return kMoaOk;
}

MoaError EntryQuery(HostEntryDict*, const MoaId*, void**) {
    return ErrNoInterface;
}
std::uint32_t EntryAddRef(HostEntryDict* self) {
    // The added one stands for the host's own reference: the first AddRef makes entryRefs 1 and
    // answers 2.
    return static_cast<std::uint32_t>(++Of(self).registration.entryRefs + 1);
}
std::uint32_t EntryRelease(HostEntryDict* self) {
    RegistryObjects& o = Of(self);
    Registration& r = o.registration;
    // The count starts at zero, so a Release with no AddRef before it takes it to -1 and answers
    // 0.
    if (--r.entryRefs < 0) {
        o.host.AddViolation("registry entry dictionary released, but it stays the host's");
    }
    return static_cast<std::uint32_t>(std::max(r.entryRefs + 1, 0));
}

MoaError DictPut(HostEntryDict* self, std::int32_t type, const void* data, std::int32_t size,
                 const char* key) {
    RegistryObjects& o = Of(self);
    if (data == nullptr || key == nullptr) {
        o.host.AddViolation("hostDictPut: null argument");
        return ErrHostBadValue;
    }
    // Key and text are copied up to their zero byte; type and size are kept as passed.
    o.registration.puts.push_back({type, size, key, static_cast<const char*>(data)});
    return kMoaOk;
}

const HostRegistryMethods kRegistryMethods = {&RegistryQuery, &RegistryAddRef, &RegistryRelease,
                                              &AddRegistryEntry};
const HostEntryDictMethods kEntryMethods = {&EntryQuery, &EntryAddRef, &EntryRelease, &DictPut};

}  // namespace

// Both objects store this address, which is why the type cannot be copied: a copy's owner would
// still point at the first one.
RegistryObjects::RegistryObjects(StrictHost& strictHost)
    : host(strictHost),
      registryObject{{&kRegistryMethods}, this},
      entryObject{{&kEntryMethods}, this} {}

}  // namespace ferrodex::host
