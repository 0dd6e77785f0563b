// The portable half of the DOS services over native files that fail on
// demand: the stamp the open found, what a failure leaves of a handle, and
// the handle table running full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "dos/native_dos.h"
#include "stamp_files.h"
#include "support/child_process.h"
#include "support/seam_faults.h"

namespace ferrodex::dos {
namespace {

using stamp::test::ScratchDir;
using testing::OpenDescriptorCount;
using testing::ScopedFault;

class DosHandlesTest : public ::testing::Test {
protected:
    const DosServices& os = PlatformDos();
    ScratchDir dir_;
};

// A get right after the open takes the stamp the open found: the file is
// looked at once. After a set the next get asks the system again.
TEST_F(DosHandlesTest, AGetAfterTheOpenAsksNothingMore) {
    const std::string path = dir_.File("stamped.bin");
    ScopedFault<&NativeDosCalls::getStamp> get;
    DosHandle handle = 0;
    ASSERT_TRUE(os.osOpen(path.c_str(), DosAccess::kReadWrite, &handle));
    DosDateTime first{};
    ASSERT_TRUE(os.osGetStamp(handle, &first));
    EXPECT_EQ(get.calls(), 0);
    const DosDateTime set{0x2821, 0x0000};  // 2000/01/01 00:00:00
    ASSERT_TRUE(os.osSetStamp(handle, set));
    DosDateTime second{};
    ASSERT_TRUE(os.osGetStamp(handle, &second));
    EXPECT_EQ(get.calls(), 1);
    EXPECT_EQ(second, set);
    EXPECT_TRUE(os.osClose(handle));
}

TEST_F(DosHandlesTest, AFailedNativeCallAnswersFailure) {
    const std::string path = dir_.File("plain.bin");
    DosHandle handle = 0;
    {
        ScopedFault<&NativeDosCalls::open> open;
        open.Fail();
        EXPECT_FALSE(os.osOpen(path.c_str(), DosAccess::kReadOnly, &handle));
    }
    ASSERT_TRUE(os.osOpen(path.c_str(), DosAccess::kReadWrite, &handle));
    ScopedFault<&NativeDosCalls::setStamp> set;
    set.Fail();
    EXPECT_FALSE(os.osSetStamp(handle, DosDateTime{0x2821, 0}));
    ScopedFault<&NativeDosCalls::getStamp> get;
    get.Fail();
    DosDateTime stamp{};
    EXPECT_FALSE(os.osGetStamp(handle, &stamp));  // the set forgot the open's stamp
    EXPECT_TRUE(os.osClose(handle));
}

// A close the system refuses still ends the handle and its descriptor.
TEST_F(DosHandlesTest, AFailedCloseStillReleasesTheHandle) {
    const std::string path = dir_.File("plain.bin");
    const int before = OpenDescriptorCount();
    DosHandle handle = 0;
    ASSERT_TRUE(os.osOpen(path.c_str(), DosAccess::kReadOnly, &handle));
    {
        ScopedFault<&NativeDosCalls::close> close;
        close.Fail();
        EXPECT_FALSE(os.osClose(handle));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
    DosDateTime stamp{};
    EXPECT_FALSE(os.osGetStamp(handle, &stamp));
    EXPECT_FALSE(os.osClose(handle));
}

// Handles are 16-bit: once 65535 are open the next open fails and gives its
// native file back. The native files here are numbers, not descriptors.
TEST(DosHandlesLimitTest, TheTableRunsFullAtTheLargestHandle) {
    ScopedFault<&NativeDosCalls::open> open;
    ScopedFault<&NativeDosCalls::close> close;
    open.Answer(1000);
    close.Answer(true);
    const DosServices& os = PlatformDos();
    std::vector<DosHandle> handles;
    DosHandle handle = 0;
    while (os.osOpen("anything", DosAccess::kReadOnly, &handle)) {
        handles.push_back(handle);
    }
    EXPECT_EQ(handles.size(), 65535u);
    EXPECT_EQ(handles.back(), 65535);
    EXPECT_EQ(close.calls(), 1);  // the one that found no handle
    for (const DosHandle held : handles) {
        os.osClose(held);
    }
    EXPECT_EQ(close.calls(), 65536);
}

}  // namespace
}  // namespace ferrodex::dos
