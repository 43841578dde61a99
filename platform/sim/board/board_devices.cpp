// The board's driver nodes.  A new node is its own file and one row here.
#include "board_device.h"

extern const BoardDevice sim_board_gpio_test;

const BoardDevice *const sim_board_devices[] = {
    &sim_board_gpio_test,
    nullptr,
};
