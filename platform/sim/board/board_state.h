// The camera board's parts that its outside tools drive: the devices on the
// I2C bus and the GPIO pins.  Their state is shared by every process under
// the camera root (files in /tmp/sim/board, changed under a lock, written
// aside and renamed), so a tool run by the code under test changes what the
// next tool, the test or a driver node of the board reads.
//
// Every access is logged to SIM_BOARD_LOG (one JSON object per line, as the
// other simulators' logs; nothing is logged when it is unset).
#ifndef SIM_BOARD_STATE_H
#define SIM_BOARD_STATE_H

#include <string>
#include <vector>

// One device on the I2C bus, by the 8-bit address the camera's tools use.
struct BoardI2cDevice {
    unsigned addr;
    const char *name;
};
// The bus's devices (board_parts.cpp); terminated by a row with a null name.
extern const BoardI2cDevice sim_board_i2c[];

// One GPIO pin.
struct BoardGpioPin {
    unsigned pin;
    const char *name;
};
// The board's pins (board_parts.cpp); terminated by a row with a null name.
extern const BoardGpioPin sim_board_gpio[];

// The folder holding the state (the camera path resolved under CAM_ROOT).
std::string sim_board_dir();

// A device answers when it is in the table and not taken off the board.
// Every device is on the board until a test takes it off (the iris is
// optional hardware): set_present(addr, false) marks it absent.
bool sim_board_i2c_present(unsigned addr);
void sim_board_i2c_set_present(unsigned addr, bool present);

// Register access.  Returns 0, or -1 with errno ENXIO when no device answers
// at `addr` (or EIO when the state cannot be kept).  A register never
// written reads 0.  Registers and values are bytes.
int sim_board_i2c_write(unsigned addr, unsigned reg, unsigned value);
int sim_board_i2c_read(unsigned addr, unsigned reg, unsigned *value);
// What another simulator sees of the board, unlogged: 0 with the value of a
// register that has been written, -1 when it never was (or no device answers).
int sim_board_i2c_peek(unsigned addr, unsigned reg, unsigned *value);
// The addresses that answer, in table order (logged as one scan).
std::vector<unsigned> sim_board_i2c_scan();

// Pin access: 0, or -1 with errno EINVAL for a pin the board lacks.  A pin
// never written reads 0.
int sim_board_gpio_write(unsigned pin, int value);
int sim_board_gpio_read(unsigned pin, int *value);

#endif
