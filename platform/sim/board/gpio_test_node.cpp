// /dev/gpio_test, the board's GPIO driver node: the Ethernet link-state
// request 0x401CE703 (_IOW(0xE7, 3, 28 bytes)), seven int32 words of which
// word 3 = 5 and word 5 = 1 select the PHY; the answer is bit 2 (value 4)
// of word 1, the other bits kept.  Each request's 28 bytes are logged as
// they came in ("in") and as they went back ("out"), in hexadecimal.
#include "board_device.h"
#include "board_link.h"

#include "sim_log_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr unsigned long kLinkState = 0x401CE703UL;
constexpr int32_t kLinkBit = 4;

std::string bytesHex(const void *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", static_cast<const unsigned char *>(p)[i]);
        s += b;
    }
    return s;
}

int gpioOpen(const BoardDevice *, int flags, void **) { return sim_board_descriptor(flags); }

int gpioIoctl(BoardOpen *o, unsigned long request, void *arg)
{
    if (request != kLinkState) {
        errno = ENOTTY;
        return -1;
    }
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    int32_t words[7];
    memcpy(words, arg, sizeof words);
    SimCallLine line("SIM_BOARD_LOG", o->dev->path, "linkstate");
    line.text("in", bytesHex(words, sizeof words).c_str());
    if (words[3] != 5 || words[5] != 1) {
        line.done(-1, EINVAL);
        errno = EINVAL;
        return -1;
    }
    bool up = sim_board_eth_link();
    words[1] = up ? (words[1] | kLinkBit) : (words[1] & ~kLinkBit);
    memcpy(arg, words, sizeof words);
    line.text("out", bytesHex(words, sizeof words).c_str()).field("link", up ? 1 : 0);
    line.done(0, 0);
    return 0;
}

}  // namespace

extern const BoardDevice sim_board_gpio_test = {"/dev/gpio_test", gpioOpen, gpioIoctl, nullptr};
