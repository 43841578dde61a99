// Samba uploads with the real smbclient to smbd, in the test's own network
// namespace (smbd there binds 127.0.0.1:445 of that namespace only).
#include "cam_utility.h"
#include "peer_support.h"

#include "nvram.h"
#include "result_codes.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace utiltest;

namespace {

// Uploads one generated clip through tqSambaUpload and compares the file that arrives in the
// server's directory with the bytes that were sent. The suite moves into a new network namespace
// once, before its first test, and each test then starts its own server there and points the
// settings record at it. The tests share port 445, so a server has to be gone before the next one
// can answer.
class SambaPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ownNetwork = unshare(CLONE_NEWNET) == 0; }
    void SetUp() override
    {
        ASSERT_TRUE(ownNetwork) << "no network namespace of our own";
        useStandins();
        nvram_set("System.LowFreeMemThreshold", "0");
        // 13 * 256 is a multiple of 256, so i * 13 alone would repeat every 256 bytes. Adding i /
        // 512 shifts each 512-byte block: byte 0 is 0 and byte 512 is 1, so a lost or swapped
        // block shows in the comparison.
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
    put(smb.password, "pw %1:x");
    put(smb.workGroup, "HOME");
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);
    EXPECT_TRUE(readFile(smbd.dir + "/share/videoclip_ch1_20261216.mp4") == content) << "not in the share";

    put(smb.shareDIR, "guest");
    // The user name stays set; the guest case differs only in its share and its empty password.
    put(smb.password, "");
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);
    EXPECT_TRUE(readFile(smbd.dir + "/guest/videoclip_ch1_20261216.mp4") == content) << "not in the guest share";
}

// True once nothing accepts connections on 127.0.0.1:445 any more.
bool smbPortFree()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(445);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect counts as free; with no listener on loopback it is refused at once rather
    // than timing out.
    bool refused = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
    close(fd);
    return refused;
}

// Passwords smbclient would change on the way from an authentication file
// (leading and trailing blanks) log in as they are.
TEST_F(SambaPeer, PasswordsWithBlanksLogInVerbatim)
{
    const char *passwords[] = {" lead", "  lead and trail  ", "in side"};  // 19 characters at most
    for (int i = 0; i < 3; i++) {
        const char *password = passwords[i];
        SCOPED_TRACE(std::string("\"") + password + "\"");
        // The last server's processes are gone, so the next one is asked.
        ASSERT_TRUE(testsupport::wait_for(smbPortFree, 60));
        // The server lives until the end of the turn, so the wait at the top of the next turn
        // starts after its destructor has run.
        Peer smbd("smb", "smb-blanks" + std::to_string(i), {"camuser", password});
        ASSERT_EQ(smbd.port, 445);
        SambaSetting smb{};
        put(smb.ipAddress, "127.0.0.1");
        put(smb.shareDIR, "alarms");
        put(smb.userName, "camuser");
        put(smb.password, password);
        EXPECT_EQ(tqSambaUpload(&smb, path), RC_OK);
        EXPECT_TRUE(readFile(smbd.dir + "/share/videoclip_ch1_20261216.mp4") == content) << "not in the share";
    }
}

TEST_F(SambaPeer, WrongPasswordDeliversNothingAndFails)
{
    Peer smbd("smb", "smb2", {"camuser", "right"});
    ASSERT_EQ(smbd.port, 445);
    SambaSetting smb{};
    // With type 1 the test fills hostDns and leaves ipAddress empty, so the server has to be found
    // through hostDns.
    smb.addressType = 1;
    put(smb.hostDns, "127.0.0.1");
    put(smb.shareDIR, "alarms");
    put(smb.userName, "camuser");
    put(smb.password, "right");
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);  // the account works
    // The good upload's file must go, or the empty-file checks below would find it.
    unlink((smbd.dir + "/share/videoclip_ch1_20261216.mp4").c_str());
    // The two blank-padded variants would log in if blanks were trimmed on the way.
    for (const char *password : {"wrong", " right", "right "}) {
        SCOPED_TRACE(std::string("\"") + password + "\"");
        put(smb.password, password);
        EXPECT_EQ(tqSambaUpload(&smb, path), RC_FAILURE);
        EXPECT_EQ(readFile(smbd.dir + "/share/videoclip_ch1_20261216.mp4"), "");
    }
}

}  // namespace
