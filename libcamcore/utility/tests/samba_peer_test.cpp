// Samba uploads with the real smbclient to smbd, in the test's own network
// namespace (smbd there binds 127.0.0.1:445 of that namespace only).
#include "cam_utility.h"
#include "peer_support.h"

#include "nvram.h"
#include "result_codes.h"

#include <cstring>
#include <sched.h>

using namespace utiltest;

namespace {

class SambaPeer : public ::testing::Test {
protected:
    // Unsharing once moves the process into the new namespace for the rest of its run. It needs
    // privileges, and SetUp fails each test when it was refused.
    static void SetUpTestSuite() { ownNetwork = unshare(CLONE_NEWNET) == 0; }
    void SetUp() override
    {
        ASSERT_TRUE(ownNetwork) << "no network namespace of our own";
        useStandins();
        nvram_set("System.LowFreeMemThreshold", "0");
        // The i / 512 term shifts the pattern by one per 512 bytes: byte 0 is 0, byte 512 is 1. A
        // lost or repeated block therefore shows up in the comparison.
        for (int i = 0; i < 50000; i++)
            content += static_cast<char>((i * 13 + i / 512) & 0xff);
        writeFile("/tmp/snapshot/videoclip_ch1_20261216.mp4", content);
    }
    static bool ownNetwork;
    std::string content;
    char path[64] = "/tmp/snapshot/videoclip_ch1_20261216.mp4";
};
bool SambaPeer::ownNetwork = false;

TEST_F(SambaPeer, IntoTheShareWithAnAccountAndAsGuest)
{
    Peer smbd("smb", "smb", {"camuser", "pw %1:x"});
    ASSERT_EQ(smbd.port, 445);
    SambaSetting smb{};
    smb.addressType = 0;
    put(smb.ipAddress, "127.0.0.1");
    put(smb.shareDIR, "alarms");
    put(smb.userName, "camuser");
    // The space, percent sign and colon must reach smbclient intact; it splits a user%password
    // argument at a percent sign.
    put(smb.password, "pw %1:x");
    put(smb.workGroup, "HOME");
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);
    EXPECT_TRUE(readFile(smbd.dir + "/share/videoclip_ch1_20261216.mp4") == content) << "not in the share";

    put(smb.shareDIR, "guest");
    put(smb.password, "");
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);
    EXPECT_TRUE(readFile(smbd.dir + "/guest/videoclip_ch1_20261216.mp4") == content) << "not in the guest share";
}

TEST_F(SambaPeer, WrongPasswordDeliversNothing)
{
    Peer smbd("smb", "smb2", {"camuser", "right"});
    ASSERT_EQ(smbd.port, 445);
    SambaSetting smb{};
    // Type 1 takes the address from hostDns, where the other test uses ipAddress.
    smb.addressType = 1;
    put(smb.hostDns, "127.0.0.1");
    put(smb.shareDIR, "alarms");
    put(smb.userName, "camuser");
    put(smb.password, "wrong");
    // The upload answers RC_OK even for a refused login, so the share itself has to show that
    // nothing arrived.
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);
    EXPECT_EQ(readFile(smbd.dir + "/share/videoclip_ch1_20261216.mp4"), "");
}

}  // namespace
