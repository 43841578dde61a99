/*
 * Gives a parsed subsession its network side: a pair of sockets, an RTP source suited to the
 * codec, and an RTCP instance. initiate() builds them in that order, since each step uses the one
 * before, and any failure leads to deInitiate(), which takes down whatever exists. Data arrives on
 * the RTP socket, passes through fRTPSource and is read by the client from fReadSource, which is
 * the same object unless a filter sits on top. setDestinations() can then point both sockets at
 * the server.
 */
#include "MediaSession.hh"
#include "GroupsockHelper.hh"
#include "AMRAudioRTPSource.hh"
#include "H264VideoRTPSource.hh"
#include "JPEGVideoRTPSource.hh"
#include "MPEG4ESVideoRTPSource.hh"
#include "MPEG4GenericRTPSource.hh"
#include "RTCP.hh"
#include "MetaframeRTPSource.hh"
#include "SimpleRTPSource.hh"
#include <string.h>
#include <string>
#include <vector>

namespace {

// Codecs carried without a payload header of their own.
char const* const kSimpleAudioCodecs[] = {
    "PCMU", "PCMA",    "L8",      "L16",     "L20",     "L24",  "GSM",  "DVI4", "G722",
    "G723", "G726-16", "G726-24", "G726-32", "G726-40", "G728", "G729", "LPC",  "QCELP"};

bool isSimpleAudio(char const* codec) {
  for (char const* c : kSimpleAudioCodecs)
    if (strcmp(codec, c) == 0) return true;
  return false;
}

}   // namespace

Boolean MediaSubsession::createSourceObjects(int useSpecialRTPoffset) {
  // For example "audio/PCMU". Both names must be set by now; initiate() checks the codec name
  // before it calls this.
  std::string mime = std::string(fMediumName) + "/" + fCodecName;
  // An offset of 0 or more overrides the choice by codec: payloads are delivered by the simple
  // source, whatever the codec is.
  if (useSpecialRTPoffset >= 0) {
    fReadSource = fRTPSource = SimpleRTPSource::createNew(env(), fRTPSocket, fRTPPayloadFormat,
                                                          fRTPTimestampFrequency, mime.c_str(),
                                                          (unsigned)useSpecialRTPoffset, False);
    return True;
  }
  if (strcmp(fCodecName, "H264") == 0) {
    fReadSource = fRTPSource = H264VideoRTPSource::createNew(env(), fRTPSocket, fRTPPayloadFormat,
                                                             fRTPTimestampFrequency);
    return True;
  }
  if (strcmp(fCodecName, "JPEG") == 0) {
    fReadSource = fRTPSource = JPEGVideoRTPSource::createNew(
        env(), fRTPSocket, fRTPPayloadFormat, fRTPTimestampFrequency, fVideoWidth, fVideoHeight);
    return True;
  }
  if (strcmp(fCodecName, "MP4V-ES") == 0) {
    fReadSource = fRTPSource = MPEG4ESVideoRTPSource::createNew(
        env(), fRTPSocket, fRTPPayloadFormat, fRTPTimestampFrequency);
    return True;
  }
  if (strcmp(fCodecName, "MPEG4-GENERIC") == 0) {
    fReadSource = fRTPSource = MPEG4GenericRTPSource::createNew(
        env(), fRTPSocket, fRTPPayloadFormat, fRTPTimestampFrequency, fMediumName, fMode,
        fSizelength, fIndexlength, fIndexdeltalength);
    return True;
  }
  if (strcmp(fCodecName, "AMR") == 0 || strcmp(fCodecName, "AMR-WB") == 0) {
    Boolean wideband = strcmp(fCodecName, "AMR-WB") == 0;
    // Here the two sources differ: the call sets fRTPSource through its argument and returns the
    // object to read from, which sits on top of it.
    fReadSource = AMRAudioRTPSource::createNew(env(), fRTPSocket, fRTPSource, fRTPPayloadFormat,
                                               wideband, fNumChannels, fOctetalign != 0,
                                               fInterleaving, fRobustsorting != 0, fCRC != 0);
    return fReadSource != NULL;
  }
  if (isSimpleAudio(fCodecName)) {
    fReadSource = fRTPSource = SimpleRTPSource::createNew(
        env(), fRTPSocket, fRTPPayloadFormat, fRTPTimestampFrequency, mime.c_str(), 0, True);
    return True;
  }
  // The codec name was upper-cased when the SDP was read.
  if (strcmp(fCodecName, "TQ.METADATA") == 0) {
    fReadSource = fRTPSource = MetaframeRTPSource::createNew(env(), fRTPSocket, fRTPPayloadFormat,
                                                             fRTPTimestampFrequency);
    return True;
  }
  env().setResultMsg("RTP payload format unknown or not supported");
  return False;
}

Boolean MediaSubsession::initiate(int useSpecialRTPoffset) {
  // Makes a repeated call harmless, as existing sockets and sources are kept.
  if (fReadSource != NULL) return True;   // already done
  // Runs once; a break anywhere inside jumps to the shared cleanup after the loop.
  do {
    if (fCodecName == NULL) {
      env().setResultMsg("Codec is unspecified");
      break;
    }

    struct in_addr tempAddr;
    tempAddr.s_addr = connectionEndpointAddress();
    // A client port of 5005 becomes 5004 for RTP, with 5005 for RTCP.
    if (fClientPortNum != 0) {
      // A given port: RTP on it rounded down to even, RTCP on the next.
      fClientPortNum = fClientPortNum & ~1;
      if (isSSM())
        fRTPSocket = new Groupsock(env(), tempAddr, fSourceFilterAddr, Port(fClientPortNum));
      else
        fRTPSocket = new Groupsock(env(), tempAddr, Port(fClientPortNum), 255);
      if (fRTPSocket->socketNum() < 0) {
        env().setResultMsg("Failed to create RTP socket");
        break;
      }
      unsigned short rtcpPortNum = fClientPortNum + 1;
      if (isSSM())
        fRTCPSocket = new Groupsock(env(), tempAddr, fSourceFilterAddr, Port(rtcpPortNum));
      else
        fRTCPSocket = new Groupsock(env(), tempAddr, Port(rtcpPortNum), 255);
      if (fRTCPSocket->socketNum() < 0) {
        env().setResultMsg("Failed to create RTCP socket");
        break;
      }
    } else {
      // System-chosen ports until RTP gets an even one whose successor is free.
      std::vector<Groupsock*> oddSockets;
      // If the system offers 50001, it is set aside; if it then offers 50002, RTCP tries 50003,
      // and when that is taken 50002 is set aside too. The search ends after 100 tries, or at once
      // if no RTP socket can be opened.
      for (int attempt = 0; attempt < 100 && fRTCPSocket == NULL; ++attempt) {
        Groupsock* gs = isSSM() ? new Groupsock(env(), tempAddr, fSourceFilterAddr, Port(0))
                                : new Groupsock(env(), tempAddr, Port(0), 255);
        if (gs->socketNum() < 0) {
          delete gs;
          break;
        }
        unsigned short port = ntohs(gs->port().num());
        if (port & 1) {
          oddSockets.push_back(gs);   // kept so the system does not offer it again
          continue;
        }
        Groupsock* rtcp = isSSM()
                              ? new Groupsock(env(), tempAddr, fSourceFilterAddr, Port(port + 1))
                              : new Groupsock(env(), tempAddr, Port(port + 1), 255);
        if (rtcp->socketNum() < 0) {
          delete rtcp;
          oddSockets.push_back(gs);
          continue;
        }
        // The members are set together and only for a complete pair, so a NULL fRTCPSocket means
        // both "keep looking" and, after the loop, "none found".
        fRTPSocket = gs;
        fRTCPSocket = rtcp;
        fClientPortNum = port;
      }
      // Released only now, when the search is over; freeing them earlier would let the same ports
      // come back.
      for (Groupsock* gs : oddSockets) delete gs;
      if (fRTCPSocket == NULL) {
        env().setResultMsg("Failed to create RTP/RTCP sockets");
        break;
      }
    }

    if (!createSourceObjects(useSpecialRTPoffset)) break;
    // Most branches above return True without looking at what the factory returned, so a NULL
    // source is caught here.
    if (fReadSource == NULL) {
      env().setResultMsg("Failed to create read source");
      break;
    }

    // RTCP bandwidth: the stream's "b=AS:" plus 5%, or 500 kbps.
    unsigned totSessionBandwidth = fBandwidth ? fBandwidth + fBandwidth / 20 : 500;
    // With "b=AS:128" the total is 128 + 6 = 134, as the division drops the fraction. The sink
    // argument is NULL because this side only receives, and fRTPSource must already exist.
    fRTCPInstance = RTCPInstance::createNew(env(), fRTCPSocket, totSessionBandwidth,
                                            (unsigned char const*)fParent.CNAME(), NULL, fRTPSource,
                                            isSSM());
    if (fRTCPInstance == NULL) {
      env().setResultMsg("Failed to create RTCP instance");
      break;
    }
    return True;
  } while (0);

  deInitiate();
  // A port set by the client is forgotten too, so a later attempt uses system-chosen ports unless
  // it is set again.
  fClientPortNum = 0;
  return False;
}

void MediaSubsession::deInitiate() {
  // RTCP goes first because it uses both the RTP source and its own socket; the sources go before
  // the sockets they read from. Each pointer is then cleared, since the destructor calls this
  // again after a failed initiate().
  Medium::close(fRTCPInstance);
  fRTCPInstance = NULL;
  // The read source may be a filter over the RTP source; closing it closes both.
  if (fReadSource != NULL && fReadSource != fRTPSource) {
    Medium::close(fReadSource);
  } else {
    Medium::close(fRTPSource);
  }
  fReadSource = NULL;
  fRTPSource = NULL;
  delete fRTPSocket;
  fRTPSocket = NULL;
  delete fRTCPSocket;
  fRTCPSocket = NULL;
}

void MediaSubsession::addFilter(FramedSource* filter) {
  // The filter should already read from the current fReadSource, because that pointer is
  // overwritten here and deInitiate() closes only the outermost source.
  if (filter != NULL) fReadSource = filter;
}

void MediaSubsession::setDestinations(netAddressBits defaultDestAddress) {
  // A multicast stream keeps its group; otherwise the server is the destination.
  netAddressBits destAddress = connectionEndpointAddress();
  // An address of 0 means that the description gave none that could be resolved.
  if (destAddress == 0 || !IsMulticastAddress(destAddress)) destAddress = defaultDestAddress;
  struct in_addr destAddr;
  destAddr.s_addr = destAddress;
  int destTTL = -1;   // unchanged
  if (fRTPSocket != NULL) {
    Port destPort(serverPortNum);
    fRTPSocket->changeDestinationParameters(destAddr, destPort, destTTL);
  }
  // RTCP uses the port after RTP's, so server port 5000 gives 5001. With source-specific multicast
  // its destination is left as it was.
  if (fRTCPSocket != NULL && !isSSM()) {
    Port destPort(serverPortNum + 1);
    fRTCPSocket->changeDestinationParameters(destAddr, destPort, destTTL);
  }
}
