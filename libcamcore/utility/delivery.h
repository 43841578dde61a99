// Pieces shared by the delivery routines.
#ifndef UTILITY_DELIVERY_H
#define UTILITY_DELIVERY_H

#include <string>

// Runs the system-log entry "log CODE TAG TEXT" and waits for it.
void deliveryLog(int code, const char *tag, const std::string &text);

#endif
