// The segment wrapper, and its exported name beside POSIX shm_open.
#include "posix_shm_user.h"
#include "test_support.h"
#include "venc_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(ShmSegment, CreatedSegmentIsPrivateMarkedForRemovalAndAttachableById)
{
    ShmSegment *seg = shm_open(1, 12345, 1024436);
    ASSERT_NE(seg, nullptr);
    const int id = shm_get_segment_id(seg);
    EXPECT_GE(id, 0);
    EXPECT_GE(seg->size, 1024436);
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.__key, IPC_PRIVATE);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_TRUE(ds.shm_perm.mode & SHM_DEST);

    // Another process attaches by id (the size argument is ignored) and
    // sees the same memory.
    strcpy(static_cast<char *>(shm_get_mapped_address(seg)), "ring");
    int status = testsupport::inChild([&] {
        ShmSegment *other = shm_open(0, id, 1);
        bool same = other && other->size == seg->size &&
                    strcmp(static_cast<char *>(shm_get_mapped_address(other)), "ring") == 0;
        if (other)
            shm_close(other);
        return same ? 0 : 1;
    });
    EXPECT_EQ(status, 0);

    EXPECT_EQ(shm_close(seg), 0);
    // Detached by its last user, the segment is gone.
    EXPECT_EQ(shmctl(id, IPC_STAT, &ds), -1);
}

TEST(ShmSegment, AttachOfAMissingSegmentFails)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(shm_open(0, 0x7ffffff0, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("shmat: ", 0), 0u);
    EXPECT_EQ(shm_close(nullptr), 0);
}

// A library in the same process that was linked against the C library's
// POSIX shm_open must keep reaching the C library's.
TEST(ShmSegment, PosixShmOpenOfOtherLibrariesStillWorks) { EXPECT_EQ(posix_shm_roundtrip("/venc_posix_probe"), 0); }
