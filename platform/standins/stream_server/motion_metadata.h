// The channel's metadata stream: the motion alarms that the channel's
// producer reports (motion_report.h) as RTP packets of the "TQ.METADATA"
// payload format, hand-made and pushed into the media's appsrc.
//
// Each alarm is one metadata frame in one packet: the 4-byte special header
// (offset 0) and one record, type 0x1235, length 36, all big-endian:
//   value   4 bytes  the alarm bits (bit w: window w, i.e. motion region w + 1)
//   region 32 bytes  bytes 0-11: per window, the alarms since the channel's
//                    producer started (32-bit each); bytes 12-14: per window,
//                    the share of active macroblocks in this run (per cent);
//                    bytes 15-31: 0.
// The filter raises the motion event with the value and keeps the region
// bytes for its settings interface.  The stream begins with one frame that
// holds no record.
#ifndef STREAM_SERVER_MOTION_METADATA_H
#define STREAM_SERVER_MOTION_METADATA_H

#include "motion_report.h"

#include <gst/app/gstappsrc.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace motion_metadata {

const int kPayloadType = 107;
const int kClockRate = 90000;
const size_t kRegionBytes = 32;

// The launch-line part of the stream: an appsrc named pay<payloader> (one
// with a payloader's "pt" property, which the RTSP server reads).
std::string launch(int payloader);

// The metadata frame of one report (40 bytes: the record header, value, region).
std::vector<uint8_t> frameOf(const MotionReport &r);

// One RTP packet carrying `frame` whole (marker set, special header offset 0).
std::vector<uint8_t> packetOf(const std::vector<uint8_t> &frame, uint16_t seq, uint32_t timestamp, uint32_t ssrc);

// The reports of one producer channel, read on their own thread into the
// metadata source.  The socket is bound by start(), before the producer
// runs, and removed by stop().
class Feed {
public:
    Feed(int channel, GstAppSrc *src, bool alarms) : channel_(channel), src_(src), alarms_(alarms) {}
    ~Feed() { stop(); }
    bool start();
    void stop();
    // Alarms sent.
    unsigned sent() const { return sent_; }

private:
    void run();
    void push(const std::vector<uint8_t> &packet, bool alarm);
    uint16_t nextSeq() { return static_cast<uint16_t>(seq_++); }

    int channel_;
    GstAppSrc *src_;  // referenced while the feed runs
    bool alarms_;
    int socket_ = -1;
    gulong needData_ = 0;
    std::atomic<bool> primed_{false};
    std::atomic<unsigned> seq_{0};
    uint32_t ssrc_ = 0, base_ = 0;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> sent_{0};
};

}  // namespace motion_metadata

#endif
