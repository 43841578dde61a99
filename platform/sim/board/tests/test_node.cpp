// A node table of the test's own: one probe node whose requests reach the
// board's shared state, as a board driver's would.
#include "board_device.h"
#include "board_state.h"

#include <cerrno>

namespace {

int probeOpen(const BoardDevice *, int flags, void **) { return sim_board_descriptor(flags); }

int probeIoctl(BoardOpen *, unsigned long request, void *arg)
{
    int *words = static_cast<int *>(arg);
    switch (request) {
    case 0x4004B001:  // read GPIO pin words[0] into words[1]
        return sim_board_gpio_read(static_cast<unsigned>(words[0]), &words[1]);
    case 0x400CB002:  // write I2C words[0] register words[1] = words[2]
        return sim_board_i2c_write(static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]),
                                   static_cast<unsigned>(words[2]));
    default: errno = ENOTTY; return -1;
    }
}

const BoardDevice probe = {"/dev/board_probe", probeOpen, probeIoctl, nullptr};

}  // namespace

const BoardDevice *const sim_board_devices[] = {&probe, nullptr};
