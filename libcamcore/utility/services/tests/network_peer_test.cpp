// The HTTP filter with Debian's real iptables and the interface list from the
// kernel, both in the test's own network namespace (never the machine's).
#include "cam_services.h"
#include "utility_support.h"

#include "nvram.h"

#include <sched.h>

using namespace utiltest;

namespace {

class NetworkPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ownNetwork = unshare(CLONE_NEWNET) == 0; }
    void SetUp() override
    {
        // Nothing below may run on the machine's own network.
        ASSERT_TRUE(ownNetwork) << "no network namespace of our own";
        useStandins();
    }
    static std::string rules() { return runProgram({"iptables", "-S", "HTTP_FILTER"}).out; }
    static bool ownNetwork;
};
bool NetworkPeer::ownNetwork = false;

TEST_F(NetworkPeer, IptablesHoldsTheDropRulePerAddressType)
{
    ASSERT_EQ(runProgram({"iptables", "-N", "HTTP_FILTER"}).status, 0);
    struct {
        const char *type;
        int enabled, port;
        const char *rule;  // nullptr: the chain is empty
    } cases[] = {
        {"3", 0, 80, "-A HTTP_FILTER -i ppp0 -p tcp -m tcp --dport 80 -j DROP\n"},
        {"2", 0, 8080, "-A HTTP_FILTER -i ppp0 -p tcp -m tcp --dport 8080 -j DROP\n"},
        {"1", 0, 80, "-A HTTP_FILTER -i br0 -p tcp -m tcp --dport 80 -j DROP\n"},
        {"3", 1, 80, nullptr},
        {"0", 0, 81, "-A HTTP_FILTER -i br0 -p tcp -m tcp --dport 81 -j DROP\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.enabled));
        nvram_set("BasicNetworkSetting.addressType", c.type);
        HTTPSetting http{c.enabled, c.port};
        ASSERT_EQ(set_iptables_rule_for_http(&http), 0);
        // The flush leaves one rule at most, whatever the chain held before.
        EXPECT_EQ(rules(), std::string("-N HTTP_FILTER\n") + (c.rule ? c.rule : ""));
    }
}

TEST_F(NetworkPeer, InterfaceListFromTheKernel)
{
    // The kernel's own list behind the camera path.
    std::string dir = camPath("/proc/net");
    runProgram({"mkdir", "-p", dir});
    unlink((dir + "/dev").c_str());
    ASSERT_EQ(symlink("/proc/self/net/dev", (dir + "/dev").c_str()), 0);
    ASSERT_EQ(runProgram({"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "eth0.100"}).status, 0);
    struct {
        const char *name;
        int listed;
    } cases[] = {{"lo", 1}, {"veth0", 1}, {"eth0.100", 1}, {"eth0", 0}, {"eth", 0}, {"br0", 0}};
    for (auto &c : cases)
        EXPECT_EQ(get_device(c.name), c.listed) << c.name;
    ASSERT_EQ(runProgram({"ip", "link", "add", "eth0", "type", "veth", "peer", "name", "vpeer1"}).status, 0);
    EXPECT_EQ(get_device("eth0"), 1);
}

}  // namespace
