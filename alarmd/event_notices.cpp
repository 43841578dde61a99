// The UDP and multicast notices: "EventType=<name>\nIP=<camera>\n\n", the
// multicast one preceded by the camera's stream URL.  Each kind is sent at
// most once per its `duration` seconds, for all rules together.
#include "action_workers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "event_codes.h"
#include "maker_util.h"
#include "param_layer.h"
#include "record_field.h"
#include "settings/accessors.h"

namespace {

// Monotonic seconds of the last notice of each kind, 0 before the first;
// each is written by its pool's only worker.  The monotonic clock, so that a
// wall clock set back (NTP, the user) does not hold the notices back.
std::atomic<int32_t> lastUdpNotice{0};
// Kept apart from the UDP time, so a UDP notice just sent does not hold back a multicast one.
std::atomic<int32_t> lastMulticastNotice{0};

// Seconds of the monotonic clock, from 1 (0 stays "no notice yet").
int32_t monotonic_s()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int32_t>(now.tv_sec) + 1;
}

struct EventName {
    int code;
    const char *name;
};

// These names go out in the notice text, so receivers depend on their spelling. EVENT_AD is
// announced as AUDIO, unlike its constant.
const EventName noticeNames[] = {
    {EVENT_MD, "MD"}, {EVENT_IVAMD, "IVAMD"}, {EVENT_IVAFZ, "IVAFZ"}, {EVENT_IVAPC, "IVAPC"},
    {EVENT_DI, "DI"}, {EVENT_PIR, "PIR"},     {EVENT_AD, "AUDIO"},    {EVENT_DI2, "DI2"},
};

// With a last notice at 100 and a duration of 30, second 129 is still held back and 130 is due. A
// duration of 0 holds nothing back. The subtraction is done in 64 bits so that it cannot overflow.
bool not_due(int32_t now, int32_t duration, const std::atomic<int32_t> &last)
{
    int32_t was = last.load();
    return was != 0 && static_cast<int64_t>(now) - was < duration;
}

std::string event_type_notice(int eventType, const std::string &address)
{
    return std::string("EventType=") + notice_eventName(eventType) + "\nIP=" + address + "\n\n";
}

// Takes the address from the network settings. If they cannot be read the result is empty, and the
// notice still goes out with nothing after "IP=".
std::string camera_address_basic()
{
    BasicNetworkSetting net;
    memset(&net, 0, sizeof net);
    if (pl_getBasicNetwork(0, &net) != 0)
        return "";
    return field_text(net.ipv4Address);
}

// Asks the network interface itself, unlike the UDP notice: ppp0 for address types 2 and 3, br0
// for the others.
std::string camera_address_interface()
{
    int type = rl_getStoredInt("BasicNetworkSetting.addressType");
    char ip[64] = "";
    ifc_get_ip(type == 2 || type == 3 ? "ppp0" : "br0", ip, sizeof ip);
    return ip;
}

// Sets one option; false after the option's failure text.
bool set_option(int fd, int level, int name, const void *value, socklen_t size, const char *failure)
{
    if (setsockopt(fd, level, name, value, size) == 0)
        return true;
    printf("%s", failure);
    return false;
}

// A count other than the full text length is treated as a failure.
bool send_to(int fd, const std::string &text, const sockaddr_in &to)
{
    return sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
           static_cast<ssize_t>(text.size());
}

}  // namespace

// Never returns null, so callers can append the result directly; an unlisted code gets the
// fallback text.
const char *notice_eventName(int eventType)
{
    for (const EventName &e : noticeNames)
        if (e.code == eventType)
            return e.name;
    return "UnknowEventType";
}

// Returns 0 both when the notice was sent and when it was held back as too early, and -1 on
// failure. A caller cannot tell the first two apart.
int SendUDPNotify(int eventType, int, EventUdpTarget udp)
{
    int32_t now = monotonic_s();
    if (not_due(now, udp.duration, lastUdpNotice))
        return 0;
    std::string camera = camera_address_basic();
    std::string target = field_text(udp.ipAddress);
    // Seven characters is the shortest dotted IPv4 address: four digits and three dots.
    if (target.size() < 7 || udp.addressType != 0)
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // never inherited by a program an action runs
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(target.c_str());
    to.sin_port = htons(static_cast<uint16_t>(udp.portNo));
    // Connecting a datagram socket sends nothing; it fixes the peer so that write() can be used.
    // Success does not show that anyone is listening.
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        printf("SendUDPNotify():connect() FAIL\n");
        return -1;
    }
    std::string text = event_type_notice(eventType, camera);
    bool sent = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!sent)
        return -1;
    // Reached only after a complete send, so a failed notice does not start the waiting period and
    // the next event may try at once. The time stored is the one taken on entry.
    lastUdpNotice.store(now);
    return 0;
}

int SendMULTICASTNotify(int eventType, int, EventMulticastTarget multicast)
{
    int32_t now = monotonic_s();
    if (not_due(now, multicast.duration, lastMulticastNotice))
        return 0;
    std::string group = field_text(multicast.ipAddress);
    // Fifteen characters is the longest dotted form, twelve digits and three dots.
    if (group.size() < 7 || group.size() > 15 || multicast.addressType != 0)
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // never inherited by a program an action runs
    if (fd < 0)
        return -1;
    int on = 1;
    // Loop off keeps the notices from being delivered back to this host, and a TTL of 1 keeps them
    // from passing a router. Both options are given as single bytes.
    unsigned char off = 0, ttl = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binding to the destination port makes the notices leave with that same number as their
    // source port.
    local.sin_port = htons(static_cast<uint16_t>(multicast.portNo));
    in_addr anyInterface{};
    anyInterface.s_addr = htonl(INADDR_ANY);
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = inet_addr(group.c_str());
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    // The chain stops at the first step that fails, after printing its text, and leaves the one
    // close below to clean up. SO_REUSEADDR has to precede bind() to have an effect on it. The
    // comma expression turns the bind message into false.
    bool ready = set_option(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on,
                            "SendMULTICASTNotify(): can not set SO_REUSEADDR to setsockopt  \n") &&
                 (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 ||
                  (printf("SendMULTICASTNotify(): can not bind receive socket\n"), false)) &&
                 set_option(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off,
                            "SendMULTICASTNotify(): Fail to SetSockopt IP_MULTICAST_LOOP\n") &&
                 set_option(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl,
                            "SendMULTICASTNotify(): Fail to SetSockopt IP_MULTICAST_TTL\n") &&
                 set_option(fd, IPPROTO_IP, IP_MULTICAST_IF, &anyInterface, sizeof anyInterface,
                            "SendMULTICASTNotify(): Fail to SetSockopt IP_MULTICAST_IF\n") &&
                 set_option(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership,
                            "SendMULTICASTNotify(): set socket option IP_ADD_MEMBERSHIP error\n");
    if (!ready) {
        close(fd);
        return -1;
    }
    std::string camera = camera_address_interface();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = membership.imr_multiaddr;
    to.sin_port = local.sin_port;
    // The stream URL and the event text are two separate datagrams, in this order. If the second
    // fails the time is not stored, so the next event sends both again.
    bool sent = send_to(fd, "$$rtsp://" + camera + "/channel1", to) &&
                send_to(fd, event_type_notice(eventType, camera), to);
    close(fd);
    if (!sent)
        return -1;
    lastMulticastNotice.store(now);
    return 0;
}
