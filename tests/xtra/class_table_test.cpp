// The class table walk and the entry points built on it: class info list,
// class forms, interface lookup, unload question, IDs.
#include "xtra/class_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/host_text.h"
#include "host/strict_host.h"
#include "lingo/clingo.h"
#include "xtra/exports.h"
#include "xtra/interfaces.h"

namespace ferrodex::xtra {
namespace {

using host::SameId;

// Checks the class table walk through two logging visitors, then the entry points that answer for
// the same classes. The visitors turn each visit into a line of text by way of IdName and share
// one WalkLog through the walk's context pointer, which also tells them where to stop. The entry
// points are driven with a recording allocator or a StrictHost, and output variables are filled
// beforehand, so that what is allocated, written or left alone can be told apart. The live
// interface count is not tied to one test, so a test that takes an interface releases it before it
// ends.
std::string IdName(const MoaId& id) {
    const struct {
        const MoaId* id;
        const char* name;
    } kKnown[] = {
        {&kClassIdCRegister, "CRegister"},
        {&kClassIdCLingo, "CLingo"},
        {&moa_ids::kIClassFactory, "IClassFactory"},
        {&moa_ids::kIMoaRegister, "IMoaRegister"},
        {&moa_ids::kIMoaInitFromDict, "IMoaInitFromDict"},
        {&moa_ids::kIMoaDrxLingo, "IMoaDrxLingo"},
        {&moa_ids::kNull, "null"},
    };
    for (const auto& known : kKnown) {
        if (SameId(*known.id, id)) {
            return known.name;
        }
    }
    return "unknown";
}

// An ID of no class and no interface.
constexpr MoaId kUnknownId = {{0x55, 0x6E, 0x6B, 0x6E, 0x6F, 0x77, 0x6E, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x07}};

// ---------------------------------------------------------------- the walk

// What a walk visited, one line per visit, and when to stop it.
struct WalkLog {
    // Each line is compared whole, so the wording built in LogClass and LogInterface and the
    // expected texts in the tests must change together.
    std::vector<std::string> visits;
    // Empty means the walk is never stopped, since no visit produces an empty line.
    std::string stopAt;  // the visit whose visitor answers `stopAnswer`
    MoaError stopAnswer = 0;
    // Filled by LogInterface alone, so its entries run parallel to the interface visits and not to
    // all of `visits`.
    std::vector<InterfaceBuilderFn> builders;
};

// The class visitor. It checks the two function pointers on the spot, because they are not part of
// the logged text, and answers 0 to let the walk go on.
MoaError LogClass(const MoaId* classId, std::int32_t classVersion, std::uint32_t instanceSize,
                  ClassCreateFn create, ClassDestroyFn destroy, void* context) {
    auto& log = *static_cast<WalkLog*>(context);
    std::string visit = "class " + IdName(*classId) + " v" + std::to_string(classVersion) +
                        " size " + std::to_string(instanceSize);
    // Any class other than CRegister is held to CLingo's functions, so a further class in the
    // table would fail here until it gets a branch of its own.
    if (IdName(*classId) == "CRegister") {
        EXPECT_EQ(create, &_MOACREATE_CREGISTER);
        EXPECT_EQ(destroy, &_MOADESTROY_CREGISTER);
    } else {
        EXPECT_EQ(create, &_MOACREATE_CLINGO);
        EXPECT_EQ(destroy, &_MOADESTROY_CLINGO);
    }
    // Logged before the answer is chosen, so the visit that stops the walk is counted too.
    log.visits.push_back(visit);
    return visit == log.stopAt ? log.stopAnswer : 0;
}

// The interface visitor. The builder is kept for the test to compare instead of being checked
// here, and the stop rule is the same as in LogClass.
MoaError LogInterface(const MoaId* classId, std::int32_t classVersion, const MoaId* interfaceId,
                      std::int32_t interfaceVersion, InterfaceBuilderFn builder, void* context) {
    auto& log = *static_cast<WalkLog*>(context);
    std::string visit = "interface " + IdName(*classId) + " v" + std::to_string(classVersion) +
                        " " + IdName(*interfaceId) + " v" + std::to_string(interfaceVersion);
    log.visits.push_back(visit);
    log.builders.push_back(builder);
    return visit == log.stopAt ? log.stopAnswer : 0;
}

// Must match LogClass's text to the letter. The size comes from sizeof because it differs between
// builds, and a CRegister instance is expected to be the bare header and nothing more.
const std::string kRegisterClass =
    "class CRegister v23 size " + std::to_string(sizeof(InstanceHeader));
const std::string kLingoClass = "class CLingo v23 size " + std::to_string(sizeof(lingo::CLingo));

// Each class comes directly before its own interfaces, and only then the next class: CRegister and
// its one interface, then CLingo and its two.
TEST(WalkClassTable, VisitsClassesThenTheirInterfacesInTableOrder) {
    WalkLog log;
    EXPECT_EQ(WalkClassTable(nullptr, &LogClass, &LogInterface, &log), kMoaOk);
    EXPECT_THAT(log.visits,
                ::testing::ElementsAre(kRegisterClass, "interface CRegister v23 IMoaRegister v23",
                                       kLingoClass, "interface CLingo v23 IMoaInitFromDict v23",
                                       "interface CLingo v23 IMoaDrxLingo v23"));
    EXPECT_THAT(log.builders, ::testing::ElementsAre(&_BUILD_CREGISTER_IMOAREGISTER,
                                                     &_BUILD_CLINGO_IMOAINITFROMDICT,
                                                     &_BUILD_CLINGO_IMOADRXLINGO));
}

// The filter is the first argument. A null visitor drops its kind of visit but does not end the
// walk, so CLingo's interfaces are still reached without a class visitor.
TEST(WalkClassTable, FilterKeepsOneClassAndEitherVisitorMayBeAbsent) {
    WalkLog log;
    EXPECT_EQ(WalkClassTable(&kClassIdCLingo, nullptr, &LogInterface, &log), kMoaOk);
    EXPECT_THAT(log.visits, ::testing::ElementsAre("interface CLingo v23 IMoaInitFromDict v23",
                                                   "interface CLingo v23 IMoaDrxLingo v23"));
    // The same log serves every walk in this test, so the earlier visits have to go before the
    // next comparison.
    log.visits.clear();
    EXPECT_EQ(WalkClassTable(&kClassIdCRegister, &LogClass, nullptr, &log), kMoaOk);
    EXPECT_THAT(log.visits, ::testing::ElementsAre(kRegisterClass));
    log.visits.clear();
    // A filter that matches no class is not an error for the walk: it answers kMoaOk and visits
    // nothing. A caller that must tell "not found" has to notice the missing visit itself.
    EXPECT_EQ(WalkClassTable(&kUnknownId, &LogClass, &LogInterface, &log), kMoaOk);
    EXPECT_EQ(WalkClassTable(&moa_ids::kNull, &LogClass, &LogInterface, &log), kMoaOk);
    EXPECT_TRUE(log.visits.empty());
    // The null context does no harm here, because without visitors nobody dereferences it.
    EXPECT_EQ(WalkClassTable(nullptr, nullptr, nullptr, nullptr), kMoaOk);
}

// The answer must come back unchanged whatever its sign, which is why the cases use positive
// values, an error code and -1.
TEST(WalkClassTable, FirstNonZeroAnswerEndsTheWalk) {
    const struct {
        const char* name;
        std::string stopAt;
        MoaError answer;
        // Visits made including the one that stops the walk. CLingo's class is the third, after
        // CRegister and its interface, so stopping there gives 3, and stopping at the next
        // interface gives 4.
        std::size_t visits;
    } kCases[] = {
        {"first class", kRegisterClass, 1, 1},
        {"register interface", "interface CRegister v23 IMoaRegister v23", 7, 2},
        {"lingo class", kLingoClass, ErrOutOfMemory, 3},
        {"first lingo interface", "interface CLingo v23 IMoaInitFromDict v23", -1, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WalkLog log;
        log.stopAt = c.stopAt;
        log.stopAnswer = c.answer;
        EXPECT_EQ(WalkClassTable(nullptr, &LogClass, &LogInterface, &log), c.answer);
        EXPECT_EQ(log.visits.size(), c.visits);
    }
}

// ---------------------------------------------------------------- DLLGETCLASSINFO

// An allocator that records what it is asked for, hands out blocks filled
// with kFill, and refuses when told.
class RecordingAllocator {
public:
    // Not zero, so that a field the module never wrote cannot be mistaken for one it set to zero.
    static constexpr unsigned char kFill = 0xCD;

    // Points at the first member of Object, which is what lets the callbacks cast the pointer
    // back.
    HostAllocator* get() { return &object_.base; }
    // Every request is listed, the refused ones included.
    std::vector<std::uint32_t> sizes;
    bool refuse = false;
    // Only the newest block is remembered, so this allocator suits callers that hold one block at
    // a time.
    void* last = nullptr;

    // Reached both from the tests directly and from the module through HostFree. A block other
    // than the last one handed out fails the test.
    void Free(void* block) {
        EXPECT_EQ(block, last);
        ::operator delete(block);
        last = nullptr;
    }

private:
    // The callbacks receive only a HostAllocator pointer and cast it to Object, so `base` must
    // stay the first member. `owner` then leads back to the C++ object with the records.
    struct Object {
        HostAllocator base;
        RecordingAllocator* owner;
    };
    static MoaError Query(HostAllocator*, const MoaId*, void**) { return ErrNoInterface; }
    // Fills two neighbouring slots of the method table and keeps no count, since the allocator
    // lives as long as its test.
    static std::uint32_t Ref(HostAllocator*) { return 1; }
    static void* Alloc(HostAllocator* self, std::uint32_t size) {
        // From the host's pointer to the enclosing Object, and from there to the allocator that
        // owns it.
        RecordingAllocator& me = *reinterpret_cast<Object*>(self)->owner;
        me.sizes.push_back(size);
        if (me.refuse) {
            return nullptr;
        }
        me.last = ::operator new(size);
        std::memset(me.last, kFill, size);
        return me.last;
    }
    static void HostFree(HostAllocator* self, void* block) {
        reinterpret_cast<Object*>(self)->owner->Free(block);
    }
    static constexpr HostAllocatorMethods kMethods = {&Query, &Ref, &Ref, &Alloc, &HostFree};

    // `owner` holds the address of this very object, so a copy of the allocator would still record
    // into the original.
    Object object_{{&kMethods}, this};
};

// Five records and a closing one, 6 * 40 = 240 bytes, asked for in a single allocation.
TEST(DllGetClassInfo, ListsSixRecordsOfFortyBytes) {
    RecordingAllocator allocator;
    ClassInfoRecord* list = nullptr;
    ASSERT_EQ(DLLGETCLASSINFO(allocator.get(), &list), kMoaOk);
    EXPECT_THAT(allocator.sizes, ::testing::ElementsAre(240u));
    ASSERT_NE(list, nullptr);
    // Every class opens with a class factory record of interface version 1, followed by its
    // interfaces from the table at version 23.
    const struct {
        const char* classId;
        const char* interfaceId;
        std::int32_t interfaceVersion;
    } kExpected[] = {
        {"CRegister", "IClassFactory", 1}, {"CRegister", "IMoaRegister", 23},
        {"CLingo", "IClassFactory", 1},    {"CLingo", "IMoaInitFromDict", 23},
        {"CLingo", "IMoaDrxLingo", 23},
    };
    // Covers indexes 0 to 4. The closing record at index 5 is checked separately below.
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(IdName(list[i].classId), kExpected[i].classId);
        EXPECT_EQ(list[i].classVersion, 23);
        EXPECT_EQ(IdName(list[i].interfaceId), kExpected[i].interfaceId);
        EXPECT_EQ(list[i].interfaceVersion, kExpected[i].interfaceVersion);
    }
    // The closing record: null IDs, its numbers as the host gave them.
    EXPECT_EQ(IdName(list[5].classId), "null");
    EXPECT_EQ(IdName(list[5].interfaceId), "null");
    // Builds the number that four fill bytes make, 0xCDCDCDCD as a signed integer, without relying
    // on byte order.
    std::int32_t untouched = 0;
    std::memset(&untouched, RecordingAllocator::kFill, sizeof untouched);
    EXPECT_EQ(list[5].classVersion, untouched);
    EXPECT_EQ(list[5].interfaceVersion, untouched);
    allocator.Free(list);
}

// `list` starts out pointing at a real record, so finding null afterwards proves that the entry
// point wrote it on the failure path.
TEST(DllGetClassInfo, RefusedAllocationAnswersOutOfMemoryWithNullList) {
    RecordingAllocator allocator;
    allocator.refuse = true;
    ClassInfoRecord sentinel{};
    ClassInfoRecord* list = &sentinel;
    EXPECT_EQ(DLLGETCLASSINFO(allocator.get(), &list), ErrOutOfMemory);
    EXPECT_EQ(list, nullptr);
    EXPECT_THAT(allocator.sizes, ::testing::ElementsAre(240u));
}

// The caller frees the list through the allocator it passed in. One live allocation before that
// and an empty Finish after it show that the module keeps no other block.
TEST(DllGetClassInfo, TheListBelongsToTheHostsAllocator) {
    host::StrictHost host{host::HostChecks::kFull};
    ClassInfoRecord* list = nullptr;
    ASSERT_EQ(DLLGETCLASSINFO(host.allocator(), &list), kMoaOk);
    EXPECT_EQ(host.LiveAllocations(), 1u);
    host.allocator()->methods->hostFree(host.allocator(), list);
    EXPECT_THAT(host.Finish(), ::testing::IsEmpty());
}

// ---------------------------------------------------------------- DLLGETCLASSFORM

TEST(DllGetClassForm, KnownClassesAnswerTheirSizeAndFunctions) {
    // The null pointer case ends up with CRegister because that class is first in the table, so
    // reordering the table would change its expected answer.
    const struct {
        const char* name;
        const MoaId* classId;
        std::uint32_t size;
        ClassCreateFn create;
        ClassDestroyFn destroy;
    } kCases[] = {
        {"CRegister", &kClassIdCRegister, sizeof(InstanceHeader), &_MOACREATE_CREGISTER,
         &_MOADESTROY_CREGISTER},
        {"CLingo", &kClassIdCLingo, sizeof(lingo::CLingo), &_MOACREATE_CLINGO, &_MOADESTROY_CLINGO},
        // No filter: every class passes, so the first one answers.
        {"null pointer", nullptr, sizeof(InstanceHeader), &_MOACREATE_CREGISTER,
         &_MOADESTROY_CREGISTER},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Fresh variables for each case, so an answer left over from the case before cannot pass
        // for this one.
        std::uint32_t size = 0;
        ClassCreateFn create = nullptr;
        ClassDestroyFn destroy = nullptr;
        EXPECT_EQ(DLLGETCLASSFORM(c.classId, &size, &create, &destroy), kMoaOk);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(create, c.create);
        EXPECT_EQ(destroy, c.destroy);
    }
}

// This function and the next serve only as recognisable addresses: if the entry point stored
// anything into its outputs, the pointers would no longer equal them.
MoaError NotCalledCreate(InstanceHeader*) {
    return -1;
}
void NotCalledDestroy(InstanceHeader*) {}

TEST(DllGetClassForm, UnknownClassWritesNothing) {
    // The null ID is a filter that matches no class, unlike a null pointer, which is no filter. An
    // interface's ID does not count as a class either.
    for (const MoaId* classId : {&kUnknownId, &moa_ids::kNull, &moa_ids::kIMoaDrxLingo}) {
        SCOPED_TRACE(IdName(*classId));
        std::uint32_t size = 12345;
        ClassCreateFn create = &NotCalledCreate;
        ClassDestroyFn destroy = &NotCalledDestroy;
        EXPECT_EQ(DLLGETCLASSFORM(classId, &size, &create, &destroy), ErrClassNotAvailable);
        EXPECT_EQ(size, 12345u);
        EXPECT_EQ(create, &NotCalledCreate);
        EXPECT_EQ(destroy, &NotCalledDestroy);
    }
}

// ---------------------------------------------------------------- DLLGETINTERFACE

struct InterfaceCase {
    friend void PrintTo(const InterfaceCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    const MoaId* classId;
    const MoaId* interfaceId;
    MoaError code;
    // Identifies which method table was built, since each interface has a release function of its
    // own. It is null in the refused cases, where nothing is handed out.
    InterfaceReleaseFn release;  // the RL of the table handed out, if any
};

// With a null class pointer the search covers both classes, so CLingo's interface is found
// although CRegister comes first. The class factory is refused although DLLGETCLASSINFO lists it,
// and an unknown class answers ErrNoInterface here, not ErrClassNotAvailable.
const InterfaceCase kInterfaceCases[] = {
    {"RegisterOfCRegister", &kClassIdCRegister, &moa_ids::kIMoaRegister, kMoaOk,
     &_CREGISTER_IMOAREGISTER_RL},
    {"InitFromDictOfCLingo", &kClassIdCLingo, &moa_ids::kIMoaInitFromDict, kMoaOk,
     &_CLINGO_IMOAINITFROMDICT_RL},
    {"DrxLingoOfCLingo", &kClassIdCLingo, &moa_ids::kIMoaDrxLingo, kMoaOk,
     &_CLINGO_IMOADRXLINGO_RL},
    {"DrxLingoOfAnyClass", nullptr, &moa_ids::kIMoaDrxLingo, kMoaOk, &_CLINGO_IMOADRXLINGO_RL},
    {"RegisterOfAnyClass", nullptr, &moa_ids::kIMoaRegister, kMoaOk, &_CREGISTER_IMOAREGISTER_RL},
    {"DrxLingoOfCRegister", &kClassIdCRegister, &moa_ids::kIMoaDrxLingo, ErrNoInterface, nullptr},
    {"RegisterOfCLingo", &kClassIdCLingo, &moa_ids::kIMoaRegister, ErrNoInterface, nullptr},
    {"FactoryOfCLingo", &kClassIdCLingo, &moa_ids::kIClassFactory, ErrNoInterface, nullptr},
    {"UnknownInterface", nullptr, &kUnknownId, ErrNoInterface, nullptr},
    {"UnknownClass", &kUnknownId, &moa_ids::kIMoaRegister, ErrNoInterface, nullptr},
    {"NullClassId", &moa_ids::kNull, &moa_ids::kIMoaDrxLingo, ErrNoInterface, nullptr},
};

class DllGetInterfaceTest : public ::testing::TestWithParam<InterfaceCase> {};

// Each case checks the output pointer, the live count and the host's books together, on success
// and on refusal.
TEST_P(DllGetInterfaceTest, BuildsOnlyTheClassesOwnInterfaces) {
    const InterfaceCase& c = GetParam();
    host::StrictHost host{host::HostChecks::kFull};
    // The larger of the two instance sizes, so that one block serves the cases of both classes.
    InstanceHeader* instance = host.NewInstance(sizeof(lingo::CLingo));
    // Later checks compare with this value instead of with zero, so they measure this call alone.
    const std::int32_t liveBefore = LiveInterfaceCount();
    InterfaceObject sentinel{};
    InterfaceObject* out = &sentinel;
    EXPECT_EQ(DLLGETINTERFACE(instance, c.classId, c.interfaceId, &out), c.code);
    if (c.code != kMoaOk) {
        // Unlike DLLGETCLASSINFO, which sets its list to null on failure, this entry point leaves
        // the output as it was.
        EXPECT_EQ(out, &sentinel) << "nothing is written";
        EXPECT_EQ(LiveInterfaceCount(), liveBefore);
        EXPECT_EQ(host.LiveAllocations(), 0u);
    } else {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->owner, instance);
        EXPECT_EQ(out->refCount, 1);
        // Every table is read through this one type just to reach Release, which relies on Release
        // having the same place in all of them.
        const auto* methods = static_cast<const IMoaDrxLingoMethods*>(out->methods);
        EXPECT_EQ(methods->Release, c.release);
        EXPECT_EQ(LiveInterfaceCount(), liveBefore + 1);
        // The reference count starts at 1, so a single release answers 0 and must bring the live
        // count back down.
        EXPECT_EQ(methods->Release(out), 0u);
    }
    EXPECT_EQ(LiveInterfaceCount(), liveBefore);
    host.FreeInstance(instance);
    EXPECT_THAT(host.Finish(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DllGetInterfaceTest, ::testing::ValuesIn(kInterfaceCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- the rest

TEST(DllCanUnloadNow, AnswersStillInUseWhileAnInterfaceLives) {
    host::StrictHost host{host::HostChecks::kFull};
    InstanceHeader* instance = host.NewInstance(sizeof(InstanceHeader));
    // Holds only if every test run before this one in the process has released its interfaces.
    ASSERT_EQ(DLLCANUNLOADNOW(), kMoaOk);
    InterfaceObject* first = nullptr;
    InterfaceObject* second = nullptr;
    ASSERT_EQ(DLLGETINTERFACE(instance, &kClassIdCRegister, &moa_ids::kIMoaRegister, &first),
              kMoaOk);
    ASSERT_EQ(DLLGETINTERFACE(instance, &kClassIdCRegister, &moa_ids::kIMoaRegister, &second),
              kMoaOk);
    // The two calls for the same interface of the same instance count separately: after the first
    // release one is still alive, and only the second release lets the module go.
    EXPECT_EQ(DLLCANUNLOADNOW(), ErrStillInUse);
    _CREGISTER_IMOAREGISTER_RL(first);
    EXPECT_EQ(DLLCANUNLOADNOW(), ErrStillInUse);
    _CREGISTER_IMOAREGISTER_RL(second);
    EXPECT_EQ(DLLCANUNLOADNOW(), kMoaOk);
    host.FreeInstance(instance);
    EXPECT_THAT(host.Finish(), ::testing::IsEmpty());
}

// Refused even for a class and interface that the info list names. The all-null call shows that no
// argument is dereferenced on the way.
TEST(DllGetClassObject, AlwaysRefusedWithoutWriting) {
    int place = 0;
    void* out = &place;
    EXPECT_EQ(DLLGETCLASSOBJECT(&kClassIdCLingo, &moa_ids::kIClassFactory, &out),
              ErrClassNotAvailable);
    EXPECT_EQ(out, &place);
    EXPECT_EQ(DLLGETCLASSOBJECT(nullptr, nullptr, nullptr), ErrClassNotAvailable);
}

TEST(MoaEqualId, EqualOnlyWhenAllSixteenBytesAre) {
    // A copy at another address, so that equality must come from the bytes and not from the
    // pointers.
    const MoaId copy = kClassIdCLingo;
    EXPECT_EQ(MOAEQUALID(&kClassIdCLingo, &kClassIdCLingo), 1);
    EXPECT_EQ(MOAEQUALID(&kClassIdCLingo, &copy), 1);
    EXPECT_EQ(MOAEQUALID(&moa_ids::kNull, &moa_ids::kNull), 1);
    EXPECT_EQ(MOAEQUALID(&kClassIdCLingo, &kClassIdCRegister), 0);
    // Flips the top bit of one byte at a time, so a comparison that skipped any position would
    // fail at that index, whichever side the changed ID is on.
    for (std::size_t i = 0; i < sizeof(MoaId); ++i) {
        SCOPED_TRACE(i);
        MoaId changed = kClassIdCLingo;
        changed.bytes[i] ^= 0x80;
        EXPECT_EQ(MOAEQUALID(&kClassIdCLingo, &changed), 0);
        EXPECT_EQ(MOAEQUALID(&changed, &kClassIdCLingo), 0);
    }
}

TEST(PlatformEntries, ExitProcedureAndStubAnswerTheirFixedValues) {
    EXPECT_EQ(WEP(0), 1);
    EXPECT_EQ(WEP(1), 1);
    EXPECT_EQ(___EXPORTEDSTUB(), 0);
}

TEST(RegisterClass, CreateAndDestroyTouchNothing) {
    host::StrictHost host{host::HostChecks::kFull};
    InstanceHeader* instance = host.NewInstance(sizeof(InstanceHeader));
    // Taken before both calls, so the comparison below shows the net effect of creating and
    // destroying on the whole header.
    const InstanceHeader before = *instance;
    EXPECT_EQ(_MOACREATE_CREGISTER(instance), kMoaOk);
    _MOADESTROY_CREGISTER(instance);
    EXPECT_EQ(std::memcmp(&before, instance, sizeof before), 0);
    EXPECT_EQ(host.InstanceRefCount(instance), 1);
    host.FreeInstance(instance);
    EXPECT_THAT(host.Finish(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace ferrodex::xtra
