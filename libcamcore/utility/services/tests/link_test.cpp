// The Ethernet link through the board simulator's /dev/gpio_test: the
// request's 28 bytes as the driver receives them, and the link bit read back
// per link state.  The simulator's interposer is linked into this test.
#include "cam_services.h"
#include "utility_support.h"

#include "board_link.h"

#include <fcntl.h>

using namespace utiltest;

namespace {

// Both the variable that names the log and the reads of it take the path from here, so they stay
// on one file.
std::string logPath() { return camPath("/tmp/board.log"); }

class Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is named before a test touches the node, and the file is removed so that entries
        // of an earlier test are not counted.
        setenv("SIM_BOARD_LOG", logPath().c_str(), 1);
        unlink(logPath().c_str());
    }
    // Opening, closing and the raw ioctl land in the same log; keeping just the linkstate entries
    // lets a caller count the requests alone.
    static std::vector<testsupport::SimEntry> requests()
    {
        std::vector<testsupport::SimEntry> out;
        for (const auto &e : testsupport::readSimLog(logPath()))
            if (e.at("call") == "linkstate")
                out.push_back(e);
        return out;
    }
};

TEST_F(Link, LinkBitPerStateAndTheRequestAsSent)
{
    // Seven little-endian int32 words: word 3 = 5, word 5 = 1.
    const std::string sent = "00000000"
                             "00000000"
                             "00000000"
                             "05000000"
                             "00000000"
                             "01000000"
                             "00000000";
    // Up, down, then up again, so a value stuck at the first or second state would show. The
    // answers differ in word 1 alone: 4 (bit 2 set) gives link 1, and 0 gives link 0.
    struct {
        bool up;
        int link;
        const char *answer;
    } cases[] = {
        {true, 1,
         "00000000"
         "04000000"
         "00000000"
         "05000000"
         "00000000"
         "01000000"
         "00000000"},
        {false, 0,
         "00000000"
         "00000000"
         "00000000"
         "05000000"
         "00000000"
         "01000000"
         "00000000"},
        {true, 1,
         "00000000"
         "04000000"
         "00000000"
         "05000000"
         "00000000"
         "01000000"
         "00000000"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.up);
        unlink(logPath().c_str());
        ASSERT_EQ(sim_board_set_eth_link(c.up), 0);
        // Neither 0 nor 1, so a call that reports success without storing the bit is noticed.
        int link = -7;
        ASSERT_EQ(get_ethStatus(&link), 0);
        EXPECT_EQ(link, c.link);
        auto r = requests();
        // Fatal, because the lines below index r[0].
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].at("dev"), "/dev/gpio_test");
        EXPECT_EQ(r[0].at("in"), sent);
        EXPECT_EQ(r[0].at("out"), c.answer);
        // Opened, asked and closed again.
        std::vector<std::string> all;
        for (const auto &e : testsupport::readSimLog(logPath()))
            all.push_back(e.at("call") == "ioctl" ? e.at("request") : e.at("call"));
        // An ioctl is listed by its request number, other entries by their call name. The size
        // field of 0x401CE703 is 0x1C = 28, the seven words.
        EXPECT_EQ(all, (std::vector<std::string>{"open", "linkstate", "0x401CE703", "close"}))
            << testing::PrintToString(all);
    }
    EXPECT_EQ(get_ethStatus(nullptr), -1);
}

TEST_F(Link, OpenAndCloseOfTheNode)
{
    // A null path opens the default node, while an empty or unknown one fails with -1.
    int fd = gpiouser_open(nullptr);
    ASSERT_GT(fd, 0);
    int named = gpiouser_open("/dev/gpio_test");
    ASSERT_GT(named, 0);
    EXPECT_EQ(gpiouser_open("/dev/no_such_gpio"), -1);
    EXPECT_EQ(gpiouser_open(""), -1);
    // Closing also sets the caller's variable to 0, the value that a later close leaves alone.
    EXPECT_EQ(gpiouser_close(&fd), 0);
    EXPECT_EQ(fd, 0);
    EXPECT_EQ(gpiouser_close(&named), 0);
    // Descriptor 0 is never closed; the call only keeps it 0.
    int zero = 0;
    EXPECT_EQ(gpiouser_close(&zero), 0);
    // F_GETFL fails on a closed descriptor, so any other answer proves that 0 is still open.
    EXPECT_NE(fcntl(0, F_GETFL), -1);
    EXPECT_EQ(gpiouser_close(nullptr), 0);
}

}  // namespace
