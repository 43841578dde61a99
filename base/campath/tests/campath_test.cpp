/*
 * Drives both forms of the resolver by changing CAM_ROOT between calls, which works because the
 * variable is never cached. The setting is process-wide, so each test unsets it at its end.
 */
#include "cam_path.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

struct Case {
    const char *root;
    const char *path;
    const char *expected;
};

TEST(CamPath, ResolvesAgainstRoot)
{
    const Case cases[] = {
        {nullptr, "/tmp/snapshot", "/tmp/snapshot"},  // camera: paths as they stand
        {"", "/var/run/x.pid", "/var/run/x.pid"},
        {"/r", "/tmp/snapshot", "/r/tmp/snapshot"},
        {"/r/", "/dev/dsp", "/r/dev/dsp"},         // trailing slash on the root
        {"/r", "relative/file", "relative/file"},  // relative paths untouched
        {"/r", "/r/tmp/a", "/r/tmp/a"},            // already resolved: idempotent
        {"/r", "/rx/tmp/a", "/r/rx/tmp/a"},        // prefix of a name is not the root
    };
    for (const Case &c : cases) {
        // A null root stands for an unset variable, a separate case from the empty string.
        if (c.root)
            setenv("CAM_ROOT", c.root, 1);
        else
            unsetenv("CAM_ROOT");
        EXPECT_EQ(camPath(c.path), c.expected) << "root=" << (c.root ? c.root : "(unset)") << " path=" << c.path;
    }
    unsetenv("CAM_ROOT");
}

TEST(CamPath, RefusesWhatDoesNotFit)
{
    setenv("CAM_ROOT", "/some/long/root", 1);
    // Prefilled so that the empty-string check shows cam_path() wrote to the buffer.
    char small[12] = "xxxxxxxxxxx";
    EXPECT_EQ(cam_path(small, sizeof small, "/tmp/snapshot"), -1);
    EXPECT_STREQ(small, "");
    char big[64];
    // The result is 15 + 13 = 28 characters, 29 bytes with the NUL.
    EXPECT_EQ(cam_path(big, sizeof big, "/tmp/snapshot"), 0);
    EXPECT_STREQ(big, "/some/long/root/tmp/snapshot");
    unsetenv("CAM_ROOT");
}

}  // namespace
