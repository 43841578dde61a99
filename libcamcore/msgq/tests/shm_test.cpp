// vltx_shm_read: one attachment per process, the segment shared across
// processes, created zeroed with the camera's permission.
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"
#include "vltx_shm.h"

namespace {

TEST(AudioLevelShm, AttachesOnceAndIsSharedBetweenProcesses)
{
    void *a = vltx_shm_read();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vltx_shm_read(), a);
    EXPECT_EQ(vltx_shm_read(), a);
    EXPECT_EQ(static_cast<int32_t *>(a)[0], 0);
    EXPECT_EQ(static_cast<int32_t *>(a)[1], 0);

    int id = shmget(AUDIO_LEVEL_SHM_KEY, 0, 0);
    ASSERT_NE(id, -1);
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, 8u);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    EXPECT_EQ(ds.shm_nattch, 1u) << "repeated calls leaked attachments";

    // Another process publishes a level; this one sees it.
    int status = testsupport::inChild([] {
        int32_t *level = static_cast<int32_t *>(vltx_shm_read());
        if (!level)
            return 1;
        level[0] = 7;
        return 0;
    });
    ASSERT_TRUE(status == 0);
    EXPECT_EQ(static_cast<volatile int32_t *>(a)[0], 7);
}

}  // namespace
