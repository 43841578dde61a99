// Link states (the GPIO driver's Ethernet bit, the maker's wireless status,
// the kernel's interface list) and the HTTP port filter.
#include "cam_services.h"

#include "cam_path.h"
#include "cmd_runner.h"
#include "maker_util.h"
#include "nvram.h"
#include "result_codes.h"
#include "settings/accessors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The GPIO driver's link-state request: seven int32 words, word 3 = 5 and
// word 5 = 1 select the Ethernet PHY; the answer is bit 2 of word 1.
constexpr unsigned long kGpioLinkState = 0x401CE703UL;
constexpr int32_t kLinkBit = 4;

}  // namespace

extern "C" int gpiouser_open(const char *device)
{
    if (device && !*device)
        return -1;
    return open(camPath(device ? device : "/dev/gpio_test").c_str(), O_RDWR | O_CLOEXEC);
}

extern "C" int gpiouser_close(int *fd)
{
    if (!fd)
        return 0;
    if (*fd != 0)
        close(*fd);
    *fd = 0;
    return 0;
}

extern "C" int get_ethStatus(int *link)
{
    if (!link)
        return -1;
    int fd = gpiouser_open(nullptr);
    if (fd < 0)
        return -1;
    int32_t request[7] = {0, 0, 0, 5, 0, 1, 0};
    ioctl(fd, kGpioLinkState, request);  // the driver's result is not examined
    *link = (request[1] & kLinkBit) ? 1 : 0;
    gpiouser_close(&fd);
    return 0;
}

extern "C" int get_wifiStatus(void) { return getwirelessEssid(); }

extern "C" int get_device(const char *name)
{
    if (!name || !*name)
        return 0;
    std::ifstream in(camPath("/proc/net/dev"));
    // An interface line is "  NAME: counters..."; the name before the colon
    // must be the one asked for ("eth0" is not "veth0" nor "eth0.100").
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t begin = line.find_first_not_of(" \t");
        if (begin < colon && line.compare(begin, colon - begin, name) == 0 && strlen(name) == colon - begin)
            return 1;
    }
    return 0;
}

extern "C" int set_iptables_rule_for_http(HTTPSetting *http)
{
    HTTPSetting stored;
    if (!http) {
        if (rl_getHTTP(&stored) != RC_OK)
            return -1;
        http = &stored;
    }
    int type = rl_getStoredInt("BasicNetworkSetting.addressType");
    cmd_run_argv({"iptables", "-F", "HTTP_FILTER"});
    if (http->enabled == 1)
        return 0;
    // Address types 2 and 3 connect over ppp0 (PPPoE, the 3G modem).
    const char *ifname = type == 2 || type == 3 ? "ppp0" : "br0";
    cmd_run_argv({"iptables", "-A", "HTTP_FILTER", "-i", ifname, "-p", "TCP", "--dport", std::to_string(http->port),
                  "-j", "DROP"});
    return 0;
}
