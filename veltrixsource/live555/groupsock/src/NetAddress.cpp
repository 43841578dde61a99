/*
 * Holds raw network addresses as owned byte arrays and turns a host name into a list of them. The
 * list constructor takes a numeric address directly and otherwise asks the resolver; a failed
 * lookup leaves the list empty. Copies are deep throughout, so each object frees only its own
 * memory. Port numbers and IPv4 addresses stay in network byte order and are swapped just for
 * printing or range checks.
 */
#include "NetAddress.hh"
#include "UsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include <string.h>
#ifndef _WIN32
#include <netdb.h>
#endif

NetAddress::NetAddress(uint8_t const* data, unsigned length) { assign(data, length); }
NetAddress::NetAddress(unsigned length) {
  fData = new uint8_t[length];
  memset(fData, 0, length);
  fLength = length;
}
NetAddress::NetAddress(NetAddress const& orig) { assign(orig.data(), orig.length()); }
NetAddress& NetAddress::operator=(NetAddress const& rightSide) {
  if (&rightSide != this) {
    delete[] fData;
    assign(rightSide.data(), rightSide.length());
  }
  return *this;
}
NetAddress::~NetAddress() { delete[] fData; }
// Overwrites fData without freeing it, so a caller that already holds a buffer must delete it
// first, as operator= does.
void NetAddress::assign(uint8_t const* data, unsigned length) {
  fData = new uint8_t[length];
  memcpy(fData, data, length);
  fLength = length;
}

NetAddressList::NetAddressList(char const* hostname) : fNumAddresses(0), fAddressArray(NULL) {
  netAddressBits addr = our_inet_addr(hostname);
  if (addr != INADDR_NONE) {
    NetAddress** array = new NetAddress*[1];
    array[0] = new NetAddress((uint8_t const*)&addr, sizeof addr);
    assign(1, array);
    return;
  }
  initializeWinsockIfNecessary();
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Restricting results to IPv4 is what makes the sockaddr_in cast and the 4-byte copy below
  // valid.
  hints.ai_family = AF_INET;
  struct addrinfo* res = NULL;
  if (getaddrinfo(hostname, NULL, &hints, &res) != 0 || res == NULL) return;
  unsigned n = 0;
  for (struct addrinfo* p = res; p; p = p->ai_next) ++n;
  NetAddress** array = new NetAddress*[n];
  unsigned i = 0;
  for (struct addrinfo* p = res; p; p = p->ai_next) {
    struct sockaddr_in const* sin = (struct sockaddr_in const*)p->ai_addr;
    array[i++] = new NetAddress((uint8_t const*)&sin->sin_addr.s_addr, 4);
  }
  freeaddrinfo(res);
  assign(n, array);
}

// The members must be zeroed first, because operator= calls clean(), which reads both.
NetAddressList::NetAddressList(NetAddressList const& orig) : fNumAddresses(0), fAddressArray(NULL) {
  *this = orig;
}
NetAddressList& NetAddressList::operator=(NetAddressList const& rightSide) {
  if (&rightSide == this) return *this;
  clean();
  NetAddress** array = new NetAddress*[rightSide.fNumAddresses ? rightSide.fNumAddresses : 1];
  for (unsigned i = 0; i < rightSide.fNumAddresses; ++i)
    array[i] = new NetAddress(*rightSide.fAddressArray[i]);
  assign(rightSide.fNumAddresses, array);
  return *this;
}
NetAddressList::~NetAddressList() { clean(); }
// Takes ownership of the array and its elements; clean() later deletes both. The previous contents
// are not released here.
void NetAddressList::assign(unsigned numAddresses, NetAddress** addressArray) {
  fNumAddresses = numAddresses;
  fAddressArray = addressArray;
}
void NetAddressList::clean() {
  for (unsigned i = 0; i < fNumAddresses; ++i) delete fAddressArray[i];
  delete[] fAddressArray;
  fAddressArray = NULL;
  fNumAddresses = 0;
}
NetAddress const* NetAddressList::firstAddress() const {
  return fNumAddresses == 0 ? NULL : fAddressArray[0];
}

NetAddressList::Iterator::Iterator(NetAddressList const& addressList)
    : fAddressList(addressList), fNextIndex(0) {}
// At the end the index stays put, so further calls keep returning NULL.
NetAddress const* NetAddressList::Iterator::nextAddress() {
  if (fNextIndex >= fAddressList.numAddresses()) return NULL;
  return fAddressList.fAddressArray[fNextIndex++];
}

Port::Port(portNumBits num) : fPortNum(htons(num)) {}

UsageEnvironment& operator<<(UsageEnvironment& s, Port const& p) {
  return s << (unsigned)ntohs(p.num());
}

Boolean IsMulticastAddress(netAddressBits address) {
  netAddressBits host = ntohl(address);
  return host > 0xE00000FF && host <= 0xEFFFFFFF;   // 224.0.1.0 - 239.255.255.255
}
