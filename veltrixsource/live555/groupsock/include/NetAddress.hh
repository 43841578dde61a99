#pragma once
#include "NetCommon.h"
#include "Boolean.hh"

class UsageEnvironment;

// An address of some length (4 bytes for IPv4), in network order.
class NetAddress {
public:
  NetAddress(uint8_t const* data, unsigned length = 4);
  NetAddress(unsigned length = 4);
  NetAddress(NetAddress const& orig);
  NetAddress& operator=(NetAddress const& rightSide);
  virtual ~NetAddress();
  unsigned length() const { return fLength; }
  uint8_t const* data() const { return fData; }

private:
  void assign(uint8_t const* data, unsigned length);
  unsigned fLength;
  uint8_t* fData;
};

// The IPv4 addresses of a host name or dotted quad.
class NetAddressList {
public:
  NetAddressList(char const* hostname);
  NetAddressList(NetAddressList const& orig);
  NetAddressList& operator=(NetAddressList const& rightSide);
  virtual ~NetAddressList();
  unsigned numAddresses() const { return fNumAddresses; }
  NetAddress const* firstAddress() const;

  class Iterator {
  public:
    Iterator(NetAddressList const& addressList);
    NetAddress const* nextAddress();   // null at the end
  private:
    NetAddressList const& fAddressList;
    unsigned fNextIndex;
  };

private:
  void assign(unsigned numAddresses, NetAddress** addressArray);
  void clean();
  friend class Iterator;
  unsigned fNumAddresses;
  NetAddress** fAddressArray;
};

// A port number, kept in network order.
class Port {
public:
  Port(portNumBits num /* in host byte order */);
  portNumBits num() const { return fPortNum; }   // in network byte order
private:
  portNumBits fPortNum;
};

UsageEnvironment& operator<<(UsageEnvironment& s, Port const& p);

Boolean IsMulticastAddress(netAddressBits address);
