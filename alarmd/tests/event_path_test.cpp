// Events posted through sysl_postEvent to the real daemon: the I/O daemon's
// light, output and speaker requests (logged by its stand-in), a busy clip
// slot's warning, and the UDP and multicast notices
// received on loopback sockets.  The test runs in its own network namespace,
// with a route for multicast on lo, a "br0" holding 127.0.0.5 and a "ppp0"
// holding 127.0.0.6.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "daemon_harness.h"
#include "event_codes.h"
#include "event_commands.h"
#include "msgq.h"
#include "nvram.h"
#include "nvram_admin.h"
#include "process_run.h"
#include "settings/accessors.h"
#include "sysl_event.h"

using namespace harness;

namespace {

bool netReady = false;

class NetworkNamespace : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (unshare(CLONE_NEWNET) != 0) {
            perror("unshare(CLONE_NEWNET)");
            return;
        }
        netReady = run_program({"ip", "link", "set", "lo", "up", "multicast", "on"}) == 0 &&
                   run_program({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}) == 0 &&
                   run_program({"ip", "link", "add", "br0", "type", "bridge"}) == 0 &&
                   run_program({"ip", "addr", "add", "127.0.0.5/32", "dev", "br0"}) == 0 &&
                   run_program({"ip", "link", "set", "br0", "up"}) == 0 &&
                   run_program({"ip", "link", "add", "ppp0", "type", "bridge"}) == 0 &&
                   run_program({"ip", "addr", "add", "127.0.0.6/32", "dev", "ppp0"}) == 0 &&
                   run_program({"ip", "link", "set", "ppp0", "up"}) == 0;
    }
};
const auto *netEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkNamespace);

// The camera's own address as the net daemon stand-in reports it.
const char *kCameraAddress = "192.0.2.7";

std::string hex_of(const std::vector<unsigned char> &bytes)
{
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

class EventPath : public DaemonTest {
protected:
    void SetUp() override
    {
        clear_rules();
        MDPolicySetting everyEvent{0, 1};
        ASSERT_EQ(rl_setMDPolicySetting(&everyEvent), 0);
        io = std::make_unique<QueueServer>("IO", MSGQ_KEY_IO_REPLY);
        start_net("data=" + hex_of(bytes_of(camera())));
    }
    static BasicNetworkSetting camera()
    {
        BasicNetworkSetting net{};
        strcpy(net.ipv4Address, kCameraAddress);
        return net;
    }
    // The net daemon stand-in, answering the network setting get as told.
    void start_net(const std::string &answer)
    {
        netd.reset();
        netd = std::make_unique<QueueServer>("net", MSGQ_KEY_net_REPLY, "0x2002 " + answer + "\n");
    }
    // The daemon, started and idle: every request so far handled.
    void start()
    {
        DaemonTest::start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(c.fence());
        idle = threads_of(d->pid());
    }

    // The action requests the I/O daemon got since the last look ("9010",
    // "9011", "9107:<clip name>").  The fence makes sure the daemon handled
    // every event, and the end of its workers that its speaker request went
    // out; a request of our own makes sure the stand-in logged what came
    // before it.
    std::vector<std::string> actions()
    {
        EXPECT_TRUE(c.fence());
        EXPECT_TRUE(workers_ended(d->pid(), idle));
        int result = 0;
        EXPECT_EQ(IO_msgq_send(nullptr, 0, nullptr, nullptr, 0x9FFF, &result), 0);
        std::string all = io->log();
        std::istringstream lines(all.substr(seen));
        seen = all.size();
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) {
            unsigned id = 0, len = 0;
            char hex[8200] = "";
            if (sscanf(line.c_str(), "REQ id=0x%x need=%*d len=%u seq=%*d data=%8199s", &id, &len, hex) < 2)
                continue;
            if (id == 0x9010 || id == 0x9011) {
                out.push_back(len == 0 ? std::to_string(id - 0x9010 + 9010) : "bad length");
            } else if (id == 0x9107) {
                std::string name;
                for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
                    char ch = static_cast<char>(std::stoul(std::string(hex + i, 2), nullptr, 16));
                    if (ch)
                        name += ch;
                }
                out.push_back("9107:" + name + (len == 64 ? "" : " bad length"));
            }
        }
        return out;
    }

    std::unique_ptr<QueueServer> io, netd;
    size_t seen = 0;
    std::set<std::string> idle;  // the daemon's threads when no worker runs
};

using Acts = std::vector<std::string>;

TEST_F(EventPath, MatchingRulesMergeIntoOneSetOfIoRequests)
{
    start();
    EventRuleSetting door = event_rule("m1", "MD", "LIGHTLED:NONE,DO:NONE,SPEAKER:NONE", "SRC_CH1:1");
    strcpy(door.speaker.name, "door.wav");
    EventRuleSetting other = event_rule("m2", "MD", "SPEAKER:NONE,LIGHTLED:NONE", "SRC_CH1:1,2");
    strcpy(other.speaker.name, "other.wav");
    add(door);
    add(other);
    add(event_rule("d1", "DI", "DO:NONE"));
    actions();

    post(EVENT_MD, EVENT_SOURCE_CHANNEL(1), 0x1);
    EXPECT_EQ(actions(), (Acts{"9010", "9011", "9107:door.wav"})) << "both rules match: each action once";
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(1), 0x2);
    EXPECT_EQ(actions(), (Acts{"9010", "9107:other.wav"}));
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(1), 0x4);
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    EXPECT_EQ(actions(), Acts{}) << "regions and channels the rules do not select";
    post(EVENT_DI, 0x40001);
    EXPECT_EQ(actions(), (Acts{"9011"})) << "a DI rule ignores its condition text";
    post(EVENT_PIR, 0x40002);
    EXPECT_EQ(actions(), Acts{});
}

// A stopped I/O daemon (its queue full, its replies not coming) holds up
// neither the daemon's answers nor the processes posting events; once it
// runs again it gets the speaker request that was waiting.
TEST_F(EventPath, StoppedIoDaemonNeverHoldsUpTheEventLoop)
{
    start();
    EventRuleSetting r = event_rule("s", "DI", "SPEAKER:NONE,LIGHTLED:NONE");
    strcpy(r.speaker.name, "door.wav");
    add(r);
    actions();
    ASSERT_EQ(kill(io->pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{io->pid()};

    post(EVENT_DI, 0x40001);
    EXPECT_TRUE(c.fence()) << "no answer while the I/O daemon is stopped";
    // More light requests than the I/O daemon's queue and ours hold together.
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(msgget(MSGQ_KEY_IO_REQUEST, 0), IPC_STAT, &ds), 0);
    const int events = int(2 * ds.msg_qbytes / MSGQ_TEXT_SIZE) + 100;
    int posted = testsupport::inChild(
        [&] {
            for (int i = 0; i < events; i++)
                if (sysl_postEvent(EVENT_DI, 0x40001, nullptr, 0) != 0)
                    return 1;
            return 0;
        },
        60);
    EXPECT_EQ(posted, 0) << (posted == -1 ? "the poster was held up" : "a post failed");
    EXPECT_TRUE(c.fence()) << "no answer after the posts";
    std::string err = d->err();
    EXPECT_GE(count_of(err, "Warning: the I/O daemon's queue is full, light request dropped\n"), 1u) << err;
    EXPECT_GE(count_of(err, "Warning: reach maximum sending speaker instances\n"), 1u) << err;

    kill(io->pid(), SIGCONT);
    Acts got = actions();
    EXPECT_EQ(std::count(got.begin(), got.end(), "9107:door.wav"), 1) << "the speaker request that was waiting";
}

TEST_F(EventPath, EnableFlagAndScheduleDecide)
{
    start();
    EventRuleSetting off = event_rule("off", "DI", "LIGHTLED:NONE");
    off.enabled = 0;
    EventRuleSetting always = event_rule("week", "DI2", "LIGHTLED:NONE");
    always.sched.type = 1;
    strcpy(always.sched.time, "ffffff,ffffff,ffffff,ffffff,ffffff,ffffff,ffffff");
    EventRuleSetting never = event_rule("never", "DI2", "DO:NONE");
    never.sched.type = 1;
    strcpy(never.sched.time, "FFFFFF");
    EventRuleSetting unknown = event_rule("odd", "DI2", "SPEAKER:NONE");
    unknown.sched.type = 3;
    add(off);
    add(always);
    add(never);
    add(unknown);
    actions();
    post(EVENT_DI, 0x40001);
    post(EVENT_DI2, 0x40004);
    EXPECT_EQ(actions(), (Acts{"9010"}));
}

TEST_F(EventPath, MotionLimiterLetsEveryThirdEventOfAWindowThrough)
{
    MDPolicySetting policy{60000, 3};
    ASSERT_EQ(rl_setMDPolicySetting(&policy), 0);
    start();
    add(event_rule("m", "MD", "LIGHTLED:NONE"));
    actions();
    std::vector<size_t> leds;
    for (int i = 0; i < 6; i++) {
        post(EVENT_MD, EVENT_SOURCE_CHANNEL(1), 0x1);
        leds.push_back(actions().size());
    }
    EXPECT_EQ(leds, (std::vector<size_t>{0, 0, 1, 0, 0, 1}));
}

TEST_F(EventPath, BusyChannelAndOutOfRangeChannelsAreRefused)
{
    setenv("STANDIN_SLEEP_ALARMVR", "3000", 1);  // the clip takes a while
    AlarmMediaInfo media{1, 1, 0};
    ASSERT_EQ(rl_setAlarmMediaInfo(&media), 0);
    start();
    unsetenv("STANDIN_SLEEP_ALARMVR");
    add(event_rule("m", "MD", "SAVESTREAM:FTP,LIGHTLED:NONE", "SRC_CH2:1-SRC_CH3:1"));
    actions();
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(3), 0x1);
    EXPECT_EQ(actions(), (Acts{"9010", "9010", "9010"})) << "the other actions still run";
    std::string err = d->err();
    EXPECT_EQ(count_of(err, "Warning: channel[2] is still undergoing capturing\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "Warning: channel[3]"), 0u) << "channel 3 has its own slot";
}

// ---- notices -----------------------------------------------------------------

// A datagram socket on loopback; `group` makes it a member of that group.
class Receiver {
public:
    explicit Receiver(uint16_t port = 0, const char *group = nullptr)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = group ? htonl(INADDR_ANY) : inet_addr("127.0.0.1");
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (group) {
            ip_mreq m{};
            m.imr_multiaddr.s_addr = inet_addr(group);
            m.imr_interface.s_addr = inet_addr("127.0.0.1");
            bound_ = bound_ && setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
        }
        socklen_t size = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~Receiver() { close(fd_); }
    bool ok() const { return bound_; }
    uint16_t port() const { return port_; }

    // The next datagram, or "<none>" after the time limit (by default far
    // above the worker's own waits, for an emulated or loaded machine).
    std::string next(int limitMs = 30000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, limitMs) != 1)
            return "<none>";
        char buf[2048];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n < 0 ? "<error>" : std::string(buf, size_t(n));
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
};

TEST_F(EventPath, UdpNoticeCarriesTheEventAndTheCameraAddressOncePerDuration)
{
    Receiver rx;
    ASSERT_TRUE(rx.ok());
    start();
    EventRuleSetting r = event_rule("a", "AD", "UDP:NONE");
    strcpy(r.udp.ipAddress, "127.0.0.1");
    r.udp.portNo = rx.port();
    r.udp.duration = 30;
    EventRuleSetting v6 = event_rule("p", "PIR", "UDP:NONE");
    strcpy(v6.udp.ipAddress, "127.0.0.1");
    v6.udp.portNo = rx.port();
    v6.udp.addressType = 1;
    add(v6);
    add(r);

    ASSERT_TRUE(c.fence());
    const std::set<std::string> quiet = threads_of(d->pid());
    // Once the event's workers have ended, whatever they were to send is sent.
    post(EVENT_PIR, 0x40002);
    ASSERT_TRUE(c.fence());
    ASSERT_TRUE(workers_ended(d->pid(), quiet));
    EXPECT_EQ(rx.next(500), "<none>") << "an IPv6 target sends nothing";
    post(EVENT_AD, EVENT_SOURCE_AUDIO);
    EXPECT_EQ(rx.next(), std::string("EventType=AUDIO\nIP=") + kCameraAddress + "\n\n");
    ASSERT_TRUE(workers_ended(d->pid(), quiet)) << "the single worker's slot is free again";
    post(EVENT_AD, EVENT_SOURCE_AUDIO);
    ASSERT_TRUE(c.fence());
    ASSERT_TRUE(workers_ended(d->pid(), quiet));
    EXPECT_EQ(rx.next(500), "<none>") << "a second notice within the duration";
    EXPECT_EQ(count_of(netd->log(), "REQ id=0x2002"), 2u) << "the address is asked for only when due";
}

TEST_F(EventPath, BusyUdpWorkerDropsTheNextNoticeAndFreesItsSlotWhenDone)
{
    start_net("noreply");
    Receiver rx;
    ASSERT_TRUE(rx.ok());
    start();
    EventRuleSetting r = event_rule("d", "DI", "UDP:NONE");
    strcpy(r.udp.ipAddress, "127.0.0.1");
    r.udp.portNo = rx.port();
    add(r);
    ASSERT_TRUE(c.fence());
    const std::set<std::string> quiet = threads_of(d->pid());
    const size_t asked = count_of(netd->log(), "REQ id=0x2002");
    post(EVENT_DI, 0x40001);
    // The worker now waits for the net daemon.
    ASSERT_TRUE(testsupport::wait_for([&] { return count_of(netd->log(), "REQ id=0x2002") > asked; }, 30))
        << netd->log();
    post(EVENT_DI, 0x40001);
    ASSERT_TRUE(c.fence());
    EXPECT_EQ(count_of(d->err(), "Warning: reach maximum sending udp instances\n"), 1u) << d->err();
    netd.reset();  // the net daemon goes away: the worker goes on without the address
    EXPECT_EQ(rx.next(), "EventType=DI\nIP=\n\n");
    ASSERT_TRUE(workers_ended(d->pid(), quiet));
    // The main thread takes the slot (or warns) before it answers the fence.
    post(EVENT_DI, 0x40001);
    ASSERT_TRUE(c.fence());
    EXPECT_EQ(count_of(d->err(), "Warning: reach maximum sending udp instances\n"), 1u) << "the slot is free again";
    ASSERT_TRUE(workers_ended(d->pid(), quiet));
    EXPECT_EQ(rx.next(300), "<none>") << "within the duration";
}

// Whether this process can choose a multicast interface (qemu's user mode
// does not pass the option on).
bool multicast_interface_settable()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    in_addr any{};
    bool ok = setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &any, sizeof any) == 0;
    close(fd);
    return ok;
}

TEST_F(EventPath, MulticastNoticeSendsTheStreamUrlThenTheEvent)
{
    if (!netReady)
        GTEST_SKIP() << "no network namespace with a multicast route on lo here";
    if (!multicast_interface_settable())
        GTEST_SKIP() << "IP_MULTICAST_IF is not available under this lane's emulator";
    const uint16_t port = 40000 + getpid() % 20000;
    Receiver member(port, "239.7.7.7");
    ASSERT_TRUE(member.ok());
    // The camera's address is br0's, or ppp0's for the PPPoE address types.
    struct Case {
        const char *addressType, *camera;
    } cases[] = {{nullptr, "127.0.0.5"}, {"1", "127.0.0.5"}, {"2", "127.0.0.6"}, {"3", "127.0.0.6"}};
    for (const Case &k : cases) {
        if (k.addressType)
            nvram_set("BasicNetworkSetting.addressType", k.addressType);
        start();
        if (!k.addressType) {
            EventRuleSetting r = event_rule("p", "PIR", "MULTICAST:NONE");
            strcpy(r.multicast.ipAddress, "239.7.7.7");
            r.multicast.portNo = port;
            add(r);
        }
        post(EVENT_PIR, 0x40002);
        EXPECT_EQ(member.next(), std::string("$$rtsp://") + k.camera + "/channel1") << d->out();
        EXPECT_EQ(member.next(), std::string("EventType=PIR\nIP=") + k.camera + "\n\n");
        EXPECT_EQ(d->terminate(), 0);
        d.reset();
    }
    nvram_unset("BasicNetworkSetting.addressType");
}

#ifdef SIM_CLOCK_LIB
// The wall clock set back an hour after a notice (NTP, the user): the next
// notice of each kind is sent once its duration has passed, not an hour on.
TEST_F(EventPath, NoticesAreDueAgainAfterTheirDurationWhenTheWallClockGoesBack)
{
    if (!netReady)
        GTEST_SKIP() << "no network namespace with a multicast route on lo here";
    const uint16_t port = 40000 + (getpid() + 7) % 20000;
    Receiver unicast, member(port, "239.7.7.8");
    ASSERT_TRUE(unicast.ok() && member.ok());
    EventRuleSetting udp = event_rule("a", "AD", "UDP:NONE");
    strcpy(udp.udp.ipAddress, "127.0.0.1");
    udp.udp.portNo = unicast.port();
    udp.udp.duration = 2;
    EventRuleSetting multicast = event_rule("p", "PIR", "MULTICAST:NONE");
    strcpy(multicast.multicast.ipAddress, "239.7.7.8");
    multicast.multicast.portNo = port;
    multicast.multicast.duration = 2;
    struct Case {
        const char *what;
        const EventRuleSetting &rule;
        int type, source;
        Receiver &rx;
    } cases[] = {{"UDP", udp, EVENT_AD, EVENT_SOURCE_AUDIO, unicast},
                 {"multicast", multicast, EVENT_PIR, 0x40002, member}};
    const std::string clock = camPath("/tmp/sim/clock");
    mkdir(camPath("/tmp/sim").c_str(), 0755);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (&k.rx == &member && !multicast_interface_settable())
            continue;  // the lane's emulator does not pass the option on
        unlink(clock.c_str());
        d = std::make_unique<Daemon>(std::vector<std::string>{},
                                     std::map<std::string, std::string>{{"LD_PRELOAD", SIM_CLOCK_LIB}});
        ASSERT_TRUE(d->wait_started()) << d->err();
        ASSERT_TRUE(c.connect());
        add(k.rule);
        // A notice's datagrams: true once its event line came.
        auto noticed = [&](int limitMs) {
            for (std::string got; (got = k.rx.next(limitMs)) != "<none>";)
                if (got.rfind("EventType=", 0) == 0)
                    return true;
            return false;
        };
        post(k.type, k.source);
        ASSERT_TRUE(noticed(5000)) << d->out();
        std::ofstream(clock) << "-3600\n";
        ASSERT_TRUE(testsupport::wait_for(
            [&] {
                post(k.type, k.source);
                return noticed(500);
            },
            60))
            << "no notice after the clock went back\n"
            << d->out();
        EXPECT_EQ(d->terminate(), 0);
        d.reset();
    }
    unlink(clock.c_str());
}
#endif

TEST_F(EventPath, StoredRulesMatchAfterARestart)
{
    start();
    add(event_rule("m", "MD", "LIGHTLED:NONE,DO:NONE", "SRC_CH3:2"));
    EXPECT_EQ(d->terminate(), 0);
    start();
    actions();
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(3), 0x2);
    EXPECT_EQ(actions(), (Acts{"9010", "9011"}));
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(3), 0x1);
    EXPECT_EQ(actions(), Acts{});
}

TEST_F(EventPath, MulticastNoticeWhosePortIsTakenFailsAtBind)
{
    if (!netReady)
        GTEST_SKIP() << "no network namespace with a multicast route on lo here";
    // A socket without SO_REUSEADDR holds the port.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr *>(&a), &size);
    start();
    EventRuleSetting r = event_rule("p", "PIR", "MULTICAST:NONE");
    strcpy(r.multicast.ipAddress, "239.7.7.7");
    r.multicast.portNo = ntohs(a.sin_port);
    add(r);
    ASSERT_TRUE(c.fence());
    const std::set<std::string> quiet = threads_of(d->pid());
    post(EVENT_PIR, 0x40002);
    EXPECT_TRUE(d->wait_out("SendMULTICASTNotify(): can not bind receive socket\n")) << d->out();
    ASSERT_TRUE(workers_ended(d->pid(), quiet)) << "the failed notice's worker has ended";
    post(EVENT_PIR, 0x40002);
    // Counted, not read as two adjacent lines: the schedule thread's first
    // tick may print between them on a slow machine.
    const char *failed = "SendMULTICASTNotify(): can not bind receive socket\n";
    EXPECT_TRUE(testsupport::wait_for([&] { return count_of(d->out(), failed) >= 2; }, 60))
        << "a failed notice leaves no rate gate and frees its slot: " << d->out();
    EXPECT_EQ(count_of(d->out(), failed), 2u) << d->out();
    close(holder);
}

}  // namespace
