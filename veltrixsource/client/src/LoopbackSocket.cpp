#include "LoopbackSocket.hh"
#include "GroupsockHelper.hh"
#include "UsageEnvironment.hh"
#include <stdio.h>
#include <string.h>

int setupLoopbackStreamSocket(UsageEnvironment& env, Port port, Boolean makeNonBlocking) {
  if (!initializeWinsockIfNecessary()) {
    env.setResultErrMsg("Failed to initialize 'winsock': ");
    return -1;
  }
  int newSocket = (int)socket(AF_INET, SOCK_STREAM, 0);
  if (newSocket < 0) {
    env.setResultErrMsg("unable to create stream socket: ");
    return -1;
  }
  int reuseFlag = 1;
  if (setsockopt(newSocket, SOL_SOCKET, SO_REUSEADDR, (char const*)&reuseFlag,
                 sizeof reuseFlag) < 0) {
    env.setResultErrMsg("setsockopt(SO_REUSEADDR) error: ");
    closeSocket(newSocket);
    return -1;
  }
  struct sockaddr_in name;
  memset(&name, 0, sizeof name);
  name.sin_family = AF_INET;
  name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  name.sin_port = port.num();
  if (bind(newSocket, (struct sockaddr*)&name, sizeof name) != 0) {
    char tmp[100];
    snprintf(tmp, sizeof tmp, "bind() error (port number: %d): ", ntohs(port.num()));
    env.setResultErrMsg(tmp);
    closeSocket(newSocket);
    return -1;
  }
  if (makeNonBlocking && !makeSocketNonBlocking(newSocket)) {
    env.setResultErrMsg("failed to make non-blocking: ");
    closeSocket(newSocket);
    return -1;
  }
  return newSocket;
}
