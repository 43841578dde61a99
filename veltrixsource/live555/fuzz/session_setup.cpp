/*
 * Refuses multicast endpoints before initiate() runs, testing the address in host order.
 */
#include "session_setup.h"
#include "NetCommon.h"

bool initiateOnLoopback(MediaSubsession& subsession) {
  if (IN_MULTICAST(ntohl(subsession.connectionEndpointAddress()))) return false;
  return subsession.initiate();
}
