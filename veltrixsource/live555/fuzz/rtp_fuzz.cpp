// RTP packets from a sender into one depacketizer, and RTCP compound packets
// into the RTCP instance of the same session, all over loopback.
// Input: [kind][mpeg4 size length][index length][index delta length], then
// datagrams as length-prefixed records; a record whose first byte has the
// top bit set goes to the RTCP port (that byte removed), any other to RTP.
#include <cstdint>
#include <vector>

#include "AMRAudioRTPSource.hh"
#include "H264VideoRTPSource.hh"
#include "JPEGVideoRTPSource.hh"
#include "MPEG4ESVideoRTPSource.hh"
#include "MPEG4GenericRTPSource.hh"
#include "RTCP.hh"
#include "SimpleRTPSource.hh"
#include "fuzz_support.h"
#include "rtp_test_support.h"

static void onBye(void* ended) { *static_cast<bool*>(ended) = true; }

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 4) return 0;
  LoopbackReceiver r;
  RTPSource* rtp = nullptr;
  FramedSource* reader = nullptr;
  switch (data[0] % 8) {
    case 0: reader = rtp = H264VideoRTPSource::createNew(r.env(), r.rtp(), 96); break;
    case 1:
      reader = rtp = JPEGVideoRTPSource::createNew(r.env(), r.rtp(), 26, 90000, 640, 480);
      break;
    case 2: reader = rtp = JPEGVideoRTPSource::createNew(r.env(), r.rtp()); break;
    case 3:
      reader = rtp = MPEG4GenericRTPSource::createNew(r.env(), r.rtp(), 96, 16000, "audio",
                                                      "aac-hbr", data[1] % 33, data[2] % 17,
                                                      data[3] % 17);
      break;
    case 4: reader = rtp = MPEG4ESVideoRTPSource::createNew(r.env(), r.rtp(), 96, 90000); break;
    case 5: reader = AMRAudioRTPSource::createNew(r.env(), r.rtp(), rtp, 97, data[1] & 1); break;
    case 6:
      reader = rtp = SimpleRTPSource::createNew(r.env(), r.rtp(), 0, 8000, "audio/PCMU");
      break;
    default:
      reader = rtp = SimpleRTPSource::createNew(r.env(), r.rtp(), 97, 8000, "audio/G726-32", 0,
                                                False);
      break;
  }
  if (reader == nullptr || rtp == nullptr) return 0;
  static_cast<MultiFramedRTPSource*>(rtp)->setPacketReorderingThresholdTime(0);
  RTCPInstance* rtcp = RTCPInstance::createNew(r.env(), r.rtcp(), 500, (unsigned char const*)"fuzz",
                                               nullptr, rtp);
  bool ended = false;
  if (rtcp) rtcp->setByeHandler(onBye, &ended);

  std::vector<ReceivedFrame> frames;
  CollectingSink* sink = new CollectingSink(r.env(), frames, 65536);
  sink->startPlaying(*reader, nullptr, nullptr);
  for (std::string const& d : splitRecords(data + 4, size - 4)) {
    if (!d.empty() && (d[0] & 0x80))
      r.sendTo(r.rtcp(), d.substr(1));
    else
      r.sendTo(r.rtp(), d);
  }
  r.drain();
  sink->stopPlaying();
  Medium::close(sink);
  Medium::close(rtcp);
  Medium::close(reader);
  return 0;
}
