// What the host's call path costs, counted: heap allocations per call (this
// program counts every operator new), block storage held across a loop, and
// page faults of bulk transfers. Counts only; speed is for the benchmarks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "support/temp_dir.h"

namespace {

std::atomic<long> gAllocations{0};

void* Allocate(std::size_t size) {
    ++gAllocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace ferrodex::host {
namespace {

using ::testing::IsEmpty;

constexpr int kCalls = 200;

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The real module on a file of 64 KiB, through the loader, as the command
// drives it, over the default host (constant-cost checks).
class HostCost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        xtra_ = LoadedXtra::Load(FERRODEX_MODULE_PATH, host_, error);
        ASSERT_NE(xtra_, nullptr) << error;
        object_ = xtra_->NewObject(error);
        ASSERT_GT(object_, 0u) << error;
        const std::string path = dir_.WriteFile("data.bin", std::string(65536, 'x'));
        ASSERT_EQ(Call("openFile", {std::int32_t{2}, path}), Value(std::string("OK")));
    }
    void TearDown() override {
        xtra_.reset();
        EXPECT_THAT(host_.Finish(), IsEmpty());
    }

    Value Call(const char* name, const std::vector<Value>& args) {
        const MethodInfo* method = xtra_->FindMethod(name);
        EXPECT_NE(method, nullptr) << name;
        return method == nullptr ? Value{} : xtra_->CallMethod(object_, method->number, args);
    }

    // The command's call: the arguments' strings lent, not copied.
    Value LendingCall(const char* name, std::vector<Value>& args) {
        const MethodInfo* method = xtra_->FindMethod(name);
        EXPECT_NE(method, nullptr) << name;
        return method == nullptr ? Value{}
                                 : xtra_->CallMethodLending(object_, method->number, args);
    }

    // Heap allocations per call, from the second call on (the first may
    // fill the host's reusable room); `lend` makes the command's call.
    double AllocationsPerCall(const char* name, const std::vector<Value>& args, bool lend = false) {
        const std::vector<Value> rewind = {std::int32_t{0}};
        std::vector<Value> lent = args;
        Call(name, args);
        long total = 0;
        for (int i = 0; i < kCalls; ++i) {
            Call("setFilePosition", rewind);
            const long before = gAllocations.load();
            if (lend) {
                LendingCall(name, lent);
            } else {
                Call(name, args);
            }
            total += gAllocations.load() - before;
        }
        EXPECT_EQ(lent, args) << "the lent strings are back as they were";
        return static_cast<double>(total) / kCalls;
    }

    // Reads and writes of 64000 bytes, one after the other, from the start.
    void TransferLoop() {
        for (int i = 0; i < kCalls; ++i) {
            Call("setFilePosition", {std::int32_t{0}});
            Call(i % 2 == 0 ? "readBytes" : "writeBytes", i % 2 == 0 ? count_ : data_);
        }
    }

    const std::vector<Value> data_ = {std::string(64000, 'y')};
    const std::vector<Value> count_ = {std::int32_t{64000}};
    StrictHost host_;
    ferrodex::testing::TempDir dir_;
    std::unique_ptr<LoadedXtra> xtra_;
    std::uint32_t object_ = 0;
};

struct CallCase {
    const char* method;
    std::vector<Value> args;
};

// Integer and float answers and "OK" need no heap: the host's blocks for
// values and answers are reused from call to call.
TEST_F(HostCost, NumericCallsAllocateNothing) {
    const CallCase kCases[] = {
        {"readUnsignedShort", {}}, {"writeShort", {std::int32_t{4660}}},
        {"readSignedLong", {}},    {"writeSignedLong", {std::int32_t{-5}}},
        {"writeFloat", {1.5}},     {"readFloat", {}},  // reads the 1.5 just written
        {"getFilePosition", {}},   {"setFilePosition", {std::int32_t{3}}},
    };
    for (const CallCase& c : kCases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(AllocationsPerCall(c.method, c.args), 0.0);
        EXPECT_EQ(AllocationsPerCall(c.method, c.args, true), 0.0) << "lending";
    }
    EXPECT_THAT(host_.TakeViolations(), IsEmpty());
}

// Bulk transfers reuse their blocks: nothing is allocated but room for the
// answer's own bytes, and the storage held does not grow with the loop.
TEST_F(HostCost, BulkTransfersReuseTheirBlocks) {
    EXPECT_EQ(AllocationsPerCall("writeBytes", data_), 0.0);
    EXPECT_EQ(AllocationsPerCall("writeBytes", data_, true), 0.0) << "lending";
    // The answer takes the string's storage as it stands, so the host's next
    // string of that size needs new room: at most the answer's bytes.
    EXPECT_LE(AllocationsPerCall("readBytes", count_), 1.0) << "the answer's bytes alone";
    const std::size_t held = host_.HeldBuffers();
    EXPECT_GT(held, 0u);
    TransferLoop();
    EXPECT_EQ(host_.HeldBuffers(), held);
    EXPECT_EQ(host_.LiveBlocks(), 0u);
}

// Nor does the heap go back to the kernel for fresh pages on every call.
TEST_F(HostCost, BulkTransfersTakeNoFreshPagesPerCall) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back, so every answer is fresh";
#endif
    TransferLoop();
    const long faultsBefore = MinorFaults();
    TransferLoop();
    EXPECT_LT(MinorFaults() - faultsBefore, kCalls / 4) << "page faults over the loop";
}

}  // namespace
}  // namespace ferrodex::host
