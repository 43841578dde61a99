// The board's shared state and its node interposer.
#include "board_state.h"

#include "cam_path.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::SimEntry;

std::string logPath() { return camPath("/tmp/board.log"); }

// Gives each test a board in its initial state, with the log directed to a file that the test can
// read back.
class BoardSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SIM_BOARD_LOG", logPath().c_str(), 1);
        std::string cmd;
        // A fresh board per test: every part on it, no register written.
        for (const BoardI2cDevice *d = sim_board_i2c; d->name; d++) {
            sim_board_i2c_set_present(d->addr, true);
            unlink((sim_board_dir() + "/i2c-" + hex(d->addr)).c_str());
        }
        unlink((sim_board_dir() + "/gpio-01").c_str());
        // Removed last, because putting the devices back above logs attach lines, and the tests
        // index the log from its first entry.
        unlink(logPath().c_str());
    }
    // Must give the same two digits as the state file names, or SetUp would leave old registers
    // behind.
    static std::string hex(unsigned v)
    {
        char t[8];
        snprintf(t, sizeof t, "%02x", v);
        return t;
    }
};

TEST_F(BoardSim, RegistersAreSharedAcrossProcessesAndLogged)
{
    // Another process writes; this one reads what it wrote.
    EXPECT_EQ(testsupport::inChild([] {
                  // The child turns success into exit status 0, which is what the parent compares.
                  return sim_board_i2c_write(0x26, 0x34, 0x7f) == 0 && sim_board_i2c_write(0xa8, 0x02, 0x01) == 0 ? 0
                                                                                                                  : 1;
              }),
              0);
    struct Case {
        unsigned addr, reg, value;
    } cases[] = {
        {0x26, 0x34, 0x7f},
        {0xa8, 0x02, 0x01},
        {0x26, 0x0a, 0x00},  // never written
        {0x18, 0x00, 0x00},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a read that left it untouched would fail the
        // comparison.
        unsigned v = 0xEE;
        EXPECT_EQ(sim_board_i2c_read(c.addr, c.reg, &v), 0) << std::hex << c.addr << " " << c.reg;
        EXPECT_EQ(v, c.value) << std::hex << c.addr << " " << c.reg;
    }
    // A value wider than a byte keeps its low byte; rewriting keeps one entry.
    EXPECT_EQ(sim_board_i2c_write(0x26, 0x34, 0x120), 0);
    unsigned v = 0;
    EXPECT_EQ(sim_board_i2c_read(0x26, 0x34, &v), 0);
    EXPECT_EQ(v, 0x20u);
    // The exact contents show that 0x120 was cut to 0x20 and replaced the 7f line instead of
    // adding a second one.
    EXPECT_EQ(testsupport::readFile(sim_board_dir() + "/i2c-26"), "34 20\n");

    auto log = testsupport::readSimLog(logPath());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0]["dev"], "i2c");
    EXPECT_EQ(log[0]["call"], "write");
    EXPECT_EQ(log[0]["addr"], "26");
    EXPECT_EQ(log[0]["reg"], "34");
    EXPECT_EQ(log[0]["value"], "7f");
    EXPECT_EQ(log[0]["rc"], "0");
    // The first entry came from the child's write, so its pid must differ from this process's.
    EXPECT_NE(log[0]["pid"], std::to_string(getpid()));
}

TEST_F(BoardSim, AbsentOrUnknownDeviceAnswersNothing)
{
    sim_board_i2c_set_present(0x18, false);
    // Covers both ways to get no answer: 0x18 is in the table but marked absent, while 0x30 has no
    // row at all.
    for (unsigned addr : {0x18u, 0x30u}) {
        errno = 0;
        EXPECT_EQ(sim_board_i2c_write(addr, 1, 2), -1) << std::hex << addr;
        EXPECT_EQ(errno, ENXIO);
        unsigned v = 0;
        EXPECT_EQ(sim_board_i2c_read(addr, 1, &v), -1);
        EXPECT_EQ(errno, ENXIO);
        EXPECT_FALSE(sim_board_i2c_present(addr));
    }
    // A refused write must not create a register file.
    EXPECT_FALSE(testsupport::exists(sim_board_dir() + "/i2c-18"));
    EXPECT_EQ(sim_board_i2c_scan(), (std::vector<unsigned>{0x26, 0xa8}));
    sim_board_i2c_set_present(0x18, true);
    EXPECT_EQ(sim_board_i2c_scan(), (std::vector<unsigned>{0x18, 0x26, 0xa8}));

    auto log = testsupport::readSimLog(logPath());
    std::vector<std::string> scans;
    for (auto &e : log)
        if (e["call"] == "scan")
            scans.push_back(e["found"]);
    EXPECT_EQ(scans, (std::vector<std::string>{"26 a8", "18 26 a8"}));
    // Entry 0 is the detach logged by set_present, so entry 1 is the first refused write.
    EXPECT_EQ(log[1]["call"], "write");
    EXPECT_EQ(log[1]["errno"], std::to_string(ENXIO));
}

TEST_F(BoardSim, GpioPins)
{
    int v = -1;
    EXPECT_EQ(sim_board_gpio_read(1, &v), 0);
    // SetUp removed the pin's file, so this is the reading of a pin never written; the -1 above
    // shows that the call filled it in.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(testsupport::inChild([] { return sim_board_gpio_write(1, 1); }), 0);
    EXPECT_EQ(sim_board_gpio_read(1, &v), 0);
    EXPECT_EQ(v, 1);
    errno = 0;
    // Pin 2 has no row in the pin table.
    EXPECT_EQ(sim_board_gpio_write(2, 1), -1);
    EXPECT_EQ(errno, EINVAL);
}

// All the writers share one register file, so this fails if the load and store of a write are not
// covered by a single lock: a late rename would drop registers that others had just added.
TEST_F(BoardSim, ConcurrentWritersLoseNoRegister)
{
    // Eight processes each write their own 16 registers of one device at once.
    std::vector<pid_t> kids;
    for (int k = 0; k < 8; k++) {
        pid_t pid = fork();
        if (pid == 0) {
            int bad = 0;
            // Process k owns registers k*16 to k*16+15, so the eight ranges fill 0 to 127 without
            // overlap; k=7, r=15 writes 22 to register 127.
            for (unsigned r = 0; r < 16; r++)
                bad |= sim_board_i2c_write(0x26, k * 16 + r, k + r);
            // Leaves without running the exit handlers and stdio flushes inherited from the test
            // process.
            _exit(bad ? 1 : 0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = -1;
        ASSERT_TRUE(testsupport::reap(pid, 60, &status));
        EXPECT_EQ(status, 0);
    }
    for (unsigned k = 0; k < 8; k++)
        for (unsigned r = 0; r < 16; r++) {
            // A lost register would read 0 and a failed read would leave 0xEE; the expected values
            // run from 0 to 22, and just register 0 expects 0.
            unsigned v = 0xEE;
            ASSERT_EQ(sim_board_i2c_read(0x26, k * 16 + r, &v), 0);
            EXPECT_EQ(v, k + r);
        }
}

// Drives a probe node through the interposed open, ioctl and close, then checks its effects both
// in the shared state and in the log.
TEST_F(BoardSim, NodeRequestsReachTheBoard)
{
    // The camera path resolved under the root and the bare path both open it.
    for (std::string path : {camPath("/dev/board_probe"), std::string("/dev/board_probe")}) {
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << path;
        // Device address, register and value, as the read of 0x26, 0x0b after the loop confirms.
        int write[3] = {0x26, 0x0b, 0x40};
        EXPECT_EQ(ioctl(fd, 0x400CB002, write), 0);
        int bad[3] = {0x18, 0, 0};
        // Makes the next request fail inside the board state, to show that its ENXIO comes back
        // through ioctl. The device stays off for the second pass, and the next SetUp puts it
        // back.
        sim_board_i2c_set_present(0x18, false);
        EXPECT_EQ(ioctl(fd, 0x400CB002, bad), -1);
        EXPECT_EQ(errno, ENXIO);
        sim_board_gpio_write(1, 1);
        // Word 0 is the pin and word 1 receives its level; the -1 shows that the answer was
        // written.
        int read[2] = {1, -1};
        EXPECT_EQ(ioctl(fd, 0x4004B001, read), 0);
        EXPECT_EQ(read[1], 1);
        EXPECT_EQ(ioctl(fd, 0x1234, read), -1);
        EXPECT_EQ(errno, ENOTTY);
        EXPECT_EQ(close(fd), 0);
    }
    unsigned v = 0;
    EXPECT_EQ(sim_board_i2c_read(0x26, 0x0b, &v), 0);
    EXPECT_EQ(v, 0x40u);

    // Other descriptors are the C library's own: a closed node is one of them.
    int p[2];
    // pipe takes the lowest free descriptors, so it can reuse the closed node's number; the ioctl
    // succeeds only if close dropped that number from the open list.
    ASSERT_EQ(pipe(p), 0);
    int n = 0;
    EXPECT_EQ(ioctl(p[0], FIONREAD, &n), 0);
    close(p[0]);
    close(p[1]);

    auto log = testsupport::readSimLog(logPath());
    std::vector<std::string> calls;
    // Keeps just the node's own lines, since the i2c and gpio accesses log under other device
    // names. The result of open is left out because it is a descriptor number, which may vary.
    for (auto &e : log)
        if (e["dev"] == "/dev/board_probe")
            calls.push_back(e["call"] + (e.count("request") ? " " + e["request"] : "") +
                            (e["call"] == "open" ? "" : " " + e["rc"]));
    // The same six calls appear twice, once for each spelling of the path.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"open", "ioctl 0x400CB002 0", "ioctl 0x400CB002 -1", "ioctl 0x4004B001 0",
                                        "ioctl 0x1234 -1", "close 0", "open", "ioctl 0x400CB002 0",
                                        "ioctl 0x400CB002 -1", "ioctl 0x4004B001 0", "ioctl 0x1234 -1", "close 0"}));
}

}  // namespace
