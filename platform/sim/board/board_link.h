// The board's Ethernet link, as its PHY reports it: up until a test pulls
// the cable.  Kept in the board's state folder (file "eth-link", "1" or "0",
// written aside and renamed), so every process under the camera root sees
// the same state.
#ifndef SIM_BOARD_LINK_H
#define SIM_BOARD_LINK_H

bool sim_board_eth_link();
// 0, or -1 when the state cannot be written.
int sim_board_set_eth_link(bool up);

#endif
