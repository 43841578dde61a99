// FTP uploads with the real tnftp to real FTP servers (pyftpdlib) on loopback.
#include "cam_utility.h"
#include "peer_support.h"

#include "nvram.h"
#include "result_codes.h"

#include <csignal>
#include <cstring>
#include <sys/wait.h>

using namespace utiltest;

namespace {

// Checks that an FTP upload puts the exact bytes of a snapshot on a running server, and that a
// wrong password leaves nothing there. The fixture writes a patterned snapshot, each test starts
// peers with their own accounts, points an FTPSetting at their ports and compares what lies under
// the peer's directory with the pattern. FtpPeer makes the alarm directory that server() names as
// the share.
struct FtpPeer : Peer {
    std::string home;
    FtpPeer(const std::string &name, const std::string &user, const std::string &password)
        : Peer("ftp", "ftp-" + name, {user, password})
    {
        home = dir;
        mkdir((home + "/alarm").c_str(), 0755);
    }
};

FTPServer server(int port, const std::string &user, const std::string &password)
{
    FTPServer s{};
    s.addressType = 0;
    put(s.ipAddress, "127.0.0.1");
    s.portNo = port;
    put(s.accountName, user);
    put(s.password, password);
    put(s.ShareDIR, "/alarm/");
    return s;
}

class FtpPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins();
        nvram_set("System.LowFreeMemThreshold", "0");
        // 131 is odd, so each 256-byte block holds every byte value once, and i / 256 moves the
        // start on by one per block: byte 0 is 0, byte 256 is 1. Changed line ends or swapped
        // blocks would show.
        for (int i = 0; i < 256 * 64; i++)
            content += static_cast<char>((i * 131 + i / 256) & 0xff);
        writeFile("/tmp/snapshot/snapshot_20261216_011500.jpg", content);
    }
    std::string content;
    char path[64] = "/tmp/snapshot/snapshot_20261216_011500.jpg";
};

TEST_F(FtpPeerTest, UploadArrivesByteIdenticalOnBothServers)
{
    FtpPeer a("a", "cam", "first pw"), b("b", "cam2", "second");
    ASSERT_GT(a.port, 0);
    ASSERT_GT(b.port, 0);
    FTPSetting ftp{};
    ftp.primary = server(a.port, "cam", "first pw");
    ftp.secondary = server(b.port, "cam2", "second");
    ASSERT_EQ(tqFtpUpload(&ftp, path), RC_OK);
    EXPECT_TRUE(readFile(a.home + "/alarm/snapshot_20261216_011500.jpg") == content);
    EXPECT_TRUE(readFile(b.home + "/alarm/snapshot_20261216_011500.jpg") == content);
}

TEST_F(FtpPeerTest, PasswordsWithSpecialCharactersAndAWrongOne)
{
    struct {
        const char *what, *stored, *given;
        bool arrives;
    } cases[] = {
        {"blank inside", "two words", "two words", true},
        {"quote and backslash", "q\"uo\\te", "q\"uo\\te", true},
        {"URL characters", "a@b%c:d#e", "a@b%c:d#e", true},
        {"wrong password", "right", "wrong", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        FtpPeer peer("p", "user:x@y", c.stored);
        ASSERT_GT(peer.port, 0);
        FTPSetting ftp{};
        ftp.primary = server(peer.port, "user:x@y", c.given);
        put(ftp.secondary.hostname, "0");
        put(ftp.secondary.ipAddress, "0.0.0.0");
        std::string target = peer.home + "/alarm/snapshot_20261216_011500.jpg";
        // Each case uses the same peer name and file name, so a file left by an earlier case could
        // pass for an arrival in the wrong-password case.
        unlink(target.c_str());
        // RC_OK is expected even for the wrong password, so only the file on the server tells
        // whether the upload worked.
        ASSERT_EQ(tqFtpUpload(&ftp, path), RC_OK);
        std::string arrived = readFile(target);
        EXPECT_TRUE(arrived == (c.arrives ? content : "")) << arrived.size() << " bytes arrived";
    }
}

}  // namespace
