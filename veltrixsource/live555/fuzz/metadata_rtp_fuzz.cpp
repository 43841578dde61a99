// RTP packets into the metadata source over loopback: its 4-byte header
// rule (frame begin and end) and the frames it hands on.
// Input: [payload type], then datagrams as length-prefixed records.
#include <cstdint>
#include <vector>

#include "MetaframeRTPSource.hh"
#include "fuzz_support.h"
#include "rtp_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 1) return 0;
  LoopbackReceiver r;
  MetaframeRTPSource* src = MetaframeRTPSource::createNew(r.env(), r.rtp(), data[0] & 0x7F, 90000);
  if (src == nullptr) return 0;
  src->setPacketReorderingThresholdTime(0);
  std::vector<ReceivedFrame> frames;
  CollectingSink* sink = new CollectingSink(r.env(), frames, 65536);
  sink->startPlaying(*src, nullptr, nullptr);
  for (std::string const& d : splitRecords(data + 1, size - 1)) r.sendTo(r.rtp(), d);
  r.drain();
  sink->stopPlaying();
  Medium::close(sink);
  Medium::close(src);
  return 0;
}
