// A registry and entry dictionary for Register tests: they record what the
// Xtra hands them and answer the codes a test chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moa/host_contract.h"

namespace ferrodex::testing {

// Stands in for the host side of a registration: the registry answers AddEntry with one built-in
// entry dictionary, and each Put on that dictionary is appended to a list. Both objects carry a
// method table and a pointer to the fake that holds them, so the static table functions can find
// their state from the bare interface pointer. Calls are recorded before the chosen answer is
// given, so a refused call shows up too. Data pointers are kept without copying the bytes, while
// keys are copied.
struct DictPut {
    std::int32_t type;
    const void* data;
    std::int32_t size;
    std::string key;
};

class FakeRegistry {
public:
    FakeRegistry();
    // The owner pointers inside registry_ and entry_ hold this object's address, so a copy would
    // go on recording into the fake it was copied from.
    FakeRegistry(const FakeRegistry&) = delete;
    FakeRegistry& operator=(const FakeRegistry&) = delete;

    HostRegistry* registry() { return &registry_.base; }
    // The address of an int serves as a unique token. It can be compared but must never be read as
    // a real HostDict.
    HostDict* xtraDict() { return reinterpret_cast<HostDict*>(&xtraDictTag_); }

    MoaError addAnswer = kMoaOk;  // what hostAddRegistryEntry answers
    MoaError putAnswer = kMoaOk;  // what hostDictPut answers

    int addCalls = 0;
    HostDict* lastXtraDict = nullptr;
    MoaId lastClassId{};
    MoaId lastInterfaceId{};
    std::vector<DictPut> puts;
    // AddRef and Release raise the same counter, so zero means neither was called; a balanced pair
    // counts as 2.
    int entryReferenceCalls = 0;  // AddRef and Release on the entry dictionary

private:
    struct RegistryObject {
        // Must stay the first member: the table functions cast the HostRegistry pointer they
        // receive straight back to RegistryObject. EntryObject relies on the same layout.
        HostRegistry base;
        FakeRegistry* owner;
    };
    struct EntryObject {
        HostEntryDict base;
        FakeRegistry* owner;
    };
    static MoaError Query(HostRegistry*, const MoaId*, void**);
    static std::uint32_t AddRef(HostRegistry*);
    static std::uint32_t Release(HostRegistry*);
    static MoaError AddEntry(HostRegistry* self, HostDict* xtraDict, const MoaId* classId,
                             const MoaId* interfaceId, HostEntryDict** entry);
    static MoaError EntryQuery(HostEntryDict*, const MoaId*, void**);
    static std::uint32_t EntryAddRef(HostEntryDict* self);
    static std::uint32_t EntryRelease(HostEntryDict* self);
    static MoaError Put(HostEntryDict* self, std::int32_t type, const void* data, std::int32_t size,
                        const char* key);

    static const HostRegistryMethods kRegistryMethods;
    static const HostEntryDictMethods kEntryMethods;

    RegistryObject registry_;
    EntryObject entry_;
    int xtraDictTag_ = 0;
};

inline const HostRegistryMethods FakeRegistry::kRegistryMethods = {
    &FakeRegistry::Query, &FakeRegistry::AddRef, &FakeRegistry::Release, &FakeRegistry::AddEntry};
inline const HostEntryDictMethods FakeRegistry::kEntryMethods = {
    &FakeRegistry::EntryQuery, &FakeRegistry::EntryAddRef, &FakeRegistry::EntryRelease,
    &FakeRegistry::Put};

inline FakeRegistry::FakeRegistry()
    : registry_{{&kRegistryMethods}, this}, entry_{{&kEntryMethods}, this} {}

inline MoaError FakeRegistry::Query(HostRegistry*, const MoaId*, void**) {
    return ErrNoInterface;
}
inline std::uint32_t FakeRegistry::AddRef(HostRegistry*) {
    return 1;
}
inline std::uint32_t FakeRegistry::Release(HostRegistry*) {
    return 1;
}

inline MoaError FakeRegistry::AddEntry(HostRegistry* self, HostDict* xtraDict, const MoaId* classId,
                                       const MoaId* interfaceId, HostEntryDict** entry) {
    FakeRegistry& me = *reinterpret_cast<RegistryObject*>(self)->owner;
    ++me.addCalls;
    me.lastXtraDict = xtraDict;
    me.lastClassId = *classId;
    me.lastInterfaceId = *interfaceId;
    // A refusal leaves *entry untouched, so the caller has no dictionary to use after an error.
    if (me.addAnswer != kMoaOk) {
        return me.addAnswer;
    }
    *entry = &me.entry_.base;
    return kMoaOk;
}

inline MoaError FakeRegistry::EntryQuery(HostEntryDict*, const MoaId*, void**) {
    return ErrNoInterface;
}
inline std::uint32_t FakeRegistry::EntryAddRef(HostEntryDict* self) {
    ++reinterpret_cast<EntryObject*>(self)->owner->entryReferenceCalls;
    return 1;
}
inline std::uint32_t FakeRegistry::EntryRelease(HostEntryDict* self) {
    ++reinterpret_cast<EntryObject*>(self)->owner->entryReferenceCalls;
    return 1;
}

inline MoaError FakeRegistry::Put(HostEntryDict* self, std::int32_t type, const void* data,
                                  std::int32_t size, const char* key) {
    FakeRegistry& me = *reinterpret_cast<EntryObject*>(self)->owner;
    // The key becomes a std::string here, so it must be a non-null, zero-terminated text.
    me.puts.push_back({type, data, size, key});
    return me.putAnswer;
}

}  // namespace ferrodex::testing
