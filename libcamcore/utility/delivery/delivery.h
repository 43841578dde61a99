// Pieces shared by the delivery routines.
#ifndef UTILITY_DELIVERY_H
#define UTILITY_DELIVERY_H

#include <string>

// Runs the system-log entry "log CODE TAG TEXT" and waits for it.
void deliveryLog(int code, const char *tag, const std::string &text);

// The time limit of a tool delivering the (camera) file, or only a message
// when null: 30 s for the exchange with the server and one second more per
// 32 KiB of the file (an uplink of 256 kbit/s), at most an hour.  A server
// that stalls holds a snapshot's channel for tens of seconds, not minutes.
int deliveryLimitMs(const char *path);

#endif
