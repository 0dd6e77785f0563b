// The built module as Windows loads it: LoadLibrary finds every export name
// and none of the C++ names behind them, and the entry points answer through
// the pointers GetProcAddress gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export_names.h"
#include "moa/host_contract.h"

namespace {

class LoadedModule {
public:
    LoadedModule() : module_(::LoadLibraryA(FERRODEX_MODULE_PATH)) {}
    ~LoadedModule() {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return module_ != nullptr; }
    template <typename Fn>
    Fn Find(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// An allocator of the C library's heap that counts what is still out.
struct CountingAllocator {
    HostAllocator host{&kMethods};
    int live = 0;

    static void* Alloc(HostAllocator* self, std::uint32_t size) {
        reinterpret_cast<CountingAllocator*>(self)->live += 1;
        return std::calloc(1, size);
    }
    static void Free(HostAllocator* self, void* block) {
        reinterpret_cast<CountingAllocator*>(self)->live -= 1;
        std::free(block);
    }
    static MoaError Query(HostAllocator*, const MoaId*, void**) { return ErrNoInterface; }
    static std::uint32_t Count(HostAllocator*) { return 1; }
    static constexpr HostAllocatorMethods kMethods = {Query, Count, Count, Alloc, Free};
};

TEST(ModuleLoadTest, EveryExportNameResolvesAndNothingElse) {
    const LoadedModule module;
    ASSERT_TRUE(module.loaded()) << FERRODEX_MODULE_PATH << ": error " << ::GetLastError();
    for (const char* name : kExportNames) {
        SCOPED_TRACE(name);
        EXPECT_NE(module.Find<void (*)()>(name), nullptr);
    }
    // C++ names, and the names with the decoration a stdcall export would
    // carry, are not exported.
    for (const char* name : {"MoaCreate_CLingo", "DLLGETCLASSINFO@8", "_DLLGETCLASSINFO",
                             "_ZN8ferrodex4file8FileOpenEPKciRNS0_10FileRecordERNS0_9ErrorTextE"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(module.Find<void (*)()>(name), nullptr);
    }
}

TEST(ModuleLoadTest, EntryPointsAnswerThroughTheirExports) {
    const LoadedModule module;
    ASSERT_TRUE(module.loaded());
    const auto getClassInfo = module.Find<DllGetClassInfoFn>("DLLGETCLASSINFO");
    const auto getClassForm = module.Find<DllGetClassFormFn>("DLLGETCLASSFORM");
    const auto canUnloadNow = module.Find<DllCanUnloadNowFn>("DLLCANUNLOADNOW");
    const auto getClassObject = module.Find<DllGetClassObjectFn>("DLLGETCLASSOBJECT");
    const auto equalId = module.Find<MoaEqualIdFn>("MOAEQUALID");
    ASSERT_NE(getClassInfo, nullptr);
    ASSERT_NE(getClassForm, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(equalId, nullptr);

    CountingAllocator allocator;
    ClassInfoRecord* list = nullptr;
    ASSERT_EQ(getClassInfo(&allocator.host, &list), kMoaOk);
    ASSERT_NE(list, nullptr);
    // Records up to the one with a null class ID: two classes, three
    // interfaces, one class-factory record per class.
    const MoaId null{};
    std::vector<ClassInfoRecord> records;
    while (equalId(&list[records.size()].classId, &null) == 0) {
        records.push_back(list[records.size()]);
        ASSERT_LE(records.size(), 16u);
    }
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(equalId(&records[0].classId, &records[1].classId), 1);
    EXPECT_EQ(equalId(&records[0].classId, &records[2].classId), 0);

    // The second class is the Lingo object, the larger instance.
    std::uint32_t registerSize = 0;
    std::uint32_t lingoSize = 0;
    ClassCreateFn create = nullptr;
    ClassDestroyFn destroy = nullptr;
    ASSERT_EQ(getClassForm(&records[0].classId, &registerSize, &create, &destroy), kMoaOk);
    ASSERT_EQ(getClassForm(&records[2].classId, &lingoSize, &create, &destroy), kMoaOk);
    EXPECT_GT(lingoSize, registerSize);
    EXPECT_EQ(module.Find<ClassCreateFn>("_MOACREATE_CLINGO"), create);
    EXPECT_EQ(module.Find<ClassDestroyFn>("_MOADESTROY_CLINGO"), destroy);
    const MoaId unknown{{0xFE}};
    EXPECT_EQ(getClassForm(&unknown, &lingoSize, &create, &destroy), ErrClassNotAvailable);
    EXPECT_EQ(getClassObject(nullptr, nullptr, nullptr), ErrClassNotAvailable);
    EXPECT_EQ(canUnloadNow(), kMoaOk);

    allocator.host.methods->hostFree(&allocator.host, list);
    EXPECT_EQ(allocator.live, 0);
}

}  // namespace
