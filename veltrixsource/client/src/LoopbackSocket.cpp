#include "LoopbackSocket.hh"
#include "GroupsockHelper.hh"

int setupLoopbackStreamSocket(UsageEnvironment& env, Port port, Boolean makeNonBlocking) {
  return setupStreamSocketBoundTo(env, htonl(INADDR_LOOPBACK), port, makeNonBlocking);
}
