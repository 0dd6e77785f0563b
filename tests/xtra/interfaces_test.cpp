// Interface objects: builders, the references they hold on their owner,
// QI, AR and RL, the shared method tables and the live count.
#include "xtra/interfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fake_registry.h"
#include "host/strict_host.h"
#include "lingo/clingo.h"
#include "xtra/class_table.h"
#include "xtra/exports.h"
#include "xtra/method_table.h"

namespace ferrodex::xtra {
namespace {

// The entries every interface's table starts with.
struct CommonEntries {
    InterfaceQueryFn query;
    InterfaceAddRefFn addRef;
    InterfaceReleaseFn release;
};

// Table must be the table type of the interface the pointer came from, because the cast from void
// is unchecked. The three entries are copied out, so a later change to the shared table does not
// show in the result.
template <typename Table>
CommonEntries Common(const void* methods) {
    const auto* table = static_cast<const Table*>(methods);
    return {table->QueryInterface, table->AddRef, table->Release};
}

// The QI entry of the module's table itself, which is writable module state.
template <typename Table>
InterfaceQueryFn* QueryEntry(const void* methods) {
    // Gives the address inside the shared table, not a copy, so a write through it reaches each
    // object built on that table. Whoever changes the entry has to put the old value back.
    return &static_cast<Table*>(const_cast<void*>(methods))->QueryInterface;
}

// One row per interface. The two function pointers hide the concrete table type, so one test body
// can serve three otherwise unrelated tables. Builder, kind, expected entries and both template
// arguments of a row must name the same interface.
struct BuilderCase {
    // GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const BuilderCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    InterfaceBuilderFn builder;
    InterfaceKind kind;
    CommonEntries expected;
    CommonEntries (*common)(const void*);
    InterfaceQueryFn* (*queryEntry)(const void*);
};

const BuilderCase kBuilders[] = {
    {"Register",
     &_BUILD_CREGISTER_IMOAREGISTER,
     InterfaceKind::kRegister,
     {&_CREGISTER_IMOAREGISTER_QI, &_CREGISTER_IMOAREGISTER_AR, &_CREGISTER_IMOAREGISTER_RL},
     &Common<IMoaRegisterMethods>,
     &QueryEntry<IMoaRegisterMethods>},
    {"InitFromDict",
     &_BUILD_CLINGO_IMOAINITFROMDICT,
     InterfaceKind::kInitFromDict,
     {&_CLINGO_IMOAINITFROMDICT_QI, &_CLINGO_IMOAINITFROMDICT_AR, &_CLINGO_IMOAINITFROMDICT_RL},
     &Common<IMoaInitFromDictMethods>,
     &QueryEntry<IMoaInitFromDictMethods>},
    {"DrxLingo",
     &_BUILD_CLINGO_IMOADRXLINGO,
     InterfaceKind::kDrxLingo,
     {&_CLINGO_IMOADRXLINGO_QI, &_CLINGO_IMOADRXLINGO_AR, &_CLINGO_IMOADRXLINGO_RL},
     &Common<IMoaDrxLingoMethods>,
     &QueryEntry<IMoaDrxLingoMethods>},
};

// One instance of the host for interface objects to hang on; the host's
// end-of-session checks run when the test ends.
class InstanceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The storage is large enough for a CLingo, which
        // CallThroughTheInterfaceReachesTheLingoObject creates in it.
        instance = host.NewInstance(sizeof(lingo::CLingo));
        // The live count takes no instance and covers the whole module, so tests compare against
        // this starting value rather than against zero.
        liveBefore = LiveInterfaceCount();
    }
    void TearDown() override {
        // A test that forgets a release fails here. The counts are read while the instance still
        // exists, and Finish comes last so that it sees the instance already freed.
        EXPECT_EQ(LiveInterfaceCount(), liveBefore);
        EXPECT_EQ(host.InstanceRefCount(instance), 1) << "the host's own reference only";
        host.FreeInstance(instance);
        EXPECT_THAT(host.Finish(), ::testing::IsEmpty());
    }

    // GoogleTest constructs the fixture anew for each test, so a refusal or query answer set on
    // this host does not carry over into the next one.
    host::StrictHost host{host::HostChecks::kFull};
    InstanceHeader* instance = nullptr;
    std::int32_t liveBefore = 0;
};

class BuilderTest : public InstanceFixture, public ::testing::WithParamInterface<BuilderCase> {};

// Follows one object through its whole life. The owner holds 1 host reference plus refCount + 1
// from the object: 3 after the build, 4 after AR, 3 after RL, and back to 1 after the last RL,
// which gives up two references at once.
TEST_P(BuilderTest, BuildAddRefReleaseReleaseGivesEverythingBack) {
    const BuilderCase& c = GetParam();
    InterfaceObject* object = nullptr;
    ASSERT_EQ(c.builder(instance, &object), kMoaOk);
    ASSERT_NE(object, nullptr);
    const CommonEntries entries = c.common(object->methods);
    EXPECT_EQ(entries.query, c.expected.query);
    EXPECT_EQ(entries.addRef, c.expected.addRef);
    EXPECT_EQ(entries.release, c.expected.release);
    EXPECT_EQ(object->owner, instance);
    EXPECT_EQ(object->refCount, 1);
    // refCount + 1 references on the owner, on top of the host's own one.
    EXPECT_EQ(host.InstanceRefCount(instance), 1 + 2);
    EXPECT_EQ(LiveInterfaceCount(), liveBefore + 1);
    EXPECT_EQ(DLLCANUNLOADNOW(), ErrStillInUse);
    // The instance is not part of this figure: it is 1 with one object built and returns to 0
    // below while the instance still exists.
    EXPECT_EQ(host.LiveAllocations(), 1u);

    EXPECT_EQ(entries.addRef(object), 2u);
    EXPECT_EQ(object->refCount, 2);
    EXPECT_EQ(host.InstanceRefCount(instance), 1 + 3);
    EXPECT_EQ(entries.release(object), 1u);
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(host.InstanceRefCount(instance), 1 + 2);
    EXPECT_EQ(LiveInterfaceCount(), liveBefore + 1);
    // The object is freed by this call and must not be read afterwards, so the remaining checks
    // ask only the host and the module's counters.
    EXPECT_EQ(entries.release(object), 0u);

    EXPECT_EQ(host.InstanceRefCount(instance), 1);
    EXPECT_EQ(LiveInterfaceCount(), liveBefore);
    EXPECT_EQ(host.LiveAllocations(), 0u) << "the last RL frees the object";
    // The module may unload only if no object was alive before this test either; otherwise those
    // earlier objects keep it in use.
    EXPECT_EQ(DLLCANUNLOADNOW(), liveBefore == 0 ? kMoaOk : ErrStillInUse);
}

TEST_P(BuilderTest, TwoBuildsAreTwoObjectsSharingOneTableFilledOnce) {
    const BuilderCase& c = GetParam();
    InterfaceObject* first = nullptr;
    InterfaceObject* second = nullptr;
    ASSERT_EQ(c.builder(instance, &first), kMoaOk);
    // Mark the shared table: a builder that filled it again would undo this.
    InterfaceQueryFn* query = c.queryEntry(first->methods);
    const InterfaceQueryFn original = *query;
    // A lambda without captures converts to a plain function pointer. It is not called here; only
    // its address is compared, to see whether the second build overwrote the entry.
    const InterfaceQueryFn marker = [](InterfaceObject*, const MoaId*, void**) -> MoaError {
        return 42;
    };
    *query = marker;
    ASSERT_EQ(c.builder(instance, &second), kMoaOk);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->methods, second->methods);
    EXPECT_EQ(*query, marker) << "the table was filled again";
    EXPECT_EQ(InterfaceMethods(c.kind), first->methods);
    *query = original;
    // Two objects at refCount 1 hold two references each, so the owner stands at 5 with the host's
    // own.
    EXPECT_EQ(host.InstanceRefCount(instance), 1 + 2 + 2);
    EXPECT_EQ(LiveInterfaceCount(), liveBefore + 2);
    EXPECT_EQ(c.expected.release(first), 0u);
    EXPECT_EQ(c.expected.release(second), 0u);
}

TEST_P(BuilderTest, RefusedAllocationTakesNoReference) {
    const BuilderCase& c = GetParam();
    host.Fail(host::HostOp::kAlloc);
    InterfaceObject sentinel{};
    // Starting from a non-null pointer makes the null check below meaningful: the builder itself
    // has to clear the result when it fails.
    InterfaceObject* object = &sentinel;
    EXPECT_EQ(c.builder(instance, &object), ErrOutOfMemory);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host.InstanceRefCount(instance), 1);
    EXPECT_EQ(LiveInterfaceCount(), liveBefore);
    EXPECT_EQ(host.LiveAllocations(), 0u);
}

MoaError FailingCreate(InterfaceObject* object) {
    // The object already counts one reference when the create step runs, so a failure can be
    // undone by an ordinary release. EXPECT is used because ASSERT needs a function that returns
    // void.
    EXPECT_EQ(object->refCount, 1);
    return ErrOutOfMemory;
}

TEST_P(BuilderTest, FailingCreateIsReleasedAgainLeavingNoTrace) {
    const BuilderCase& c = GetParam();
    InterfaceObject sentinel{};
    InterfaceObject* object = &sentinel;
    // Calls BuildInterface directly, since the builders in the table take no create step. The
    // error of that step must come back unchanged, with the object, its references and the live
    // count all undone.
    EXPECT_EQ(BuildInterface(c.kind, instance, &object, &FailingCreate), ErrOutOfMemory);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host.InstanceRefCount(instance), 1);
    EXPECT_EQ(LiveInterfaceCount(), liveBefore);
    EXPECT_EQ(host.LiveAllocations(), 0u);
}

TEST_P(BuilderTest, QueryAnswersWhatTheOwnerAnswers) {
    const BuilderCase& c = GetParam();
    InterfaceObject* object = nullptr;
    ASSERT_EQ(c.builder(instance, &object), kMoaOk);
    const CommonEntries entries = c.common(object->methods);
    // Success, two named errors and an arbitrary code 5: an object that translated or swallowed
    // codes instead of passing them on would fail for one of them.
    for (MoaError answer : {kMoaOk, ErrNoInterface, ErrOutOfMemory, MoaError{5}}) {
        SCOPED_TRACE(answer);
        host.SetInstanceQueryAnswer(answer);
        const int callsBefore = host.InstanceQueryCalls();
        int place = 0;
        // Out starts at a known address, so a null or any other pointer stored by the object would
        // show, even when the answer is kMoaOk.
        void* out = &place;
        EXPECT_EQ(entries.query(object, &moa_ids::kIMoaDrxLingo, &out), answer);
        EXPECT_EQ(host.InstanceQueryCalls(), callsBefore + 1);
        EXPECT_EQ(out, &place) << "the owner wrote nothing, and neither may the object";
    }
    EXPECT_EQ(host.InstanceRefCount(instance), 1 + 2) << "a query takes no reference";
    EXPECT_EQ(entries.release(object), 0u);
}

// The row's name becomes part of the test name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Interfaces, BuilderTest, ::testing::ValuesIn(kBuilders),
                         [](const auto& param) { return std::string(param.param.name); });

// The own operations behind the tables.
class OwnOperationTest : public InstanceFixture {};

TEST_F(OwnOperationTest, RegisterThroughTheInterfacePublishesTheText) {
    InterfaceObject* object = nullptr;
    ASSERT_EQ(_BUILD_CREGISTER_IMOAREGISTER(instance, &object), kMoaOk);
    ferrodex::testing::FakeRegistry fake;
    const auto* methods = static_cast<const IMoaRegisterMethods*>(object->methods);
    EXPECT_EQ(methods->Register(object, fake.registry(), fake.xtraDict()), kMoaOk);
    ASSERT_EQ(fake.puts.size(), 1u);
    EXPECT_EQ(fake.puts[0].key, "msgTable");
    // A search backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins with this line.
    EXPECT_EQ(std::string(static_cast<const char*>(fake.puts[0].data)).rfind("xtra Ferrodex\n", 0),
              0u);
    EXPECT_EQ(methods->Release(object), 0u);
}

TEST_F(OwnOperationTest, InitFromDictAnswersZeroWithoutLookingAtTheDictionary) {
    InterfaceObject* object = nullptr;
    ASSERT_EQ(_BUILD_CLINGO_IMOAINITFROMDICT(instance, &object), kMoaOk);
    const auto* methods = static_cast<const IMoaInitFromDictMethods*>(object->methods);
    // The null dictionary is the proof: an implementation that read from it could not return
    // normally with kMoaOk.
    EXPECT_EQ(methods->InitFromDict(object, nullptr), kMoaOk);
    EXPECT_EQ(methods->Release(object), 0u);
}

TEST_F(OwnOperationTest, CallThroughTheInterfaceReachesTheLingoObject) {
    // The Lingo object must exist in the instance before a call is dispatched to it. It is
    // destroyed after the interface is released and before TearDown frees the instance.
    ASSERT_EQ(_MOACREATE_CLINGO(instance), kMoaOk);
    InterfaceObject* object = nullptr;
    ASSERT_EQ(_BUILD_CLINGO_IMOADRXLINGO(instance, &object), kMoaOk);
    // Method 2 gets the object reference as its single argument. No file has been opened, so the
    // script receives an error string as the value, while the call code stays kMoaOk.
    EXPECT_EQ(host.Call(object, 2, {host::ObjectRef{1}}, 1),
              host::Value(std::string("Error: file has not been opened")));
    EXPECT_EQ(host.LastCallCode(), kMoaOk);
    const auto* methods = static_cast<const IMoaDrxLingoMethods*>(object->methods);
    EXPECT_EQ(methods->Release(object), 0u);
    _MOADESTROY_CLINGO(instance);
}

}  // namespace
}  // namespace ferrodex::xtra
