// The board's driver nodes.  A new node is its own file and one row here.
#include "board_device.h"

const BoardDevice *const sim_board_devices[] = {
    nullptr,
};
