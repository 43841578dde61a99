#pragma once
#include "NetAddress.hh"

class UsageEnvironment;

// A TCP socket bound to 127.0.0.1 and the given port (0: system-chosen), for
// listeners that only this computer may reach. -1 on failure, with the
// environment's result message set.
int setupLoopbackStreamSocket(UsageEnvironment& env, Port port, Boolean makeNonBlocking);
