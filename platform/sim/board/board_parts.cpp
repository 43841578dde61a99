// What is on the camera's board.  A new part is one more row.
#include "board_state.h"

const BoardI2cDevice sim_board_i2c[] = {
    {0x18, "iris"},   // auto-iris controller (optional: tests take it off)
    {0x26, "led"},    // white LED driver chip
    {0xa8, "ircut"},  // IR-cut filter switch
    {0, nullptr},
};

const BoardGpioPin sim_board_gpio[] = {
    {1, "irled"},  // IR LED
    {0, nullptr},
};
