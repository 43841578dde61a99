// The H.264 producer stand-in's motion detection, set up and reported as the
// camera's producer does it: the encoder's three windows come from the
// channel's stored motion-detection entry ("MD"), and every motion run that
// raises an alarm gives a detection snapshot (when an enabled motion rule
// asks for snapshots), the motion event to alarmd and a report to the stream
// server, which carries it in the channel's metadata stream.
#ifndef VENCSIM_PRODUCER_MOTION_H
#define VENCSIM_PRODUCER_MOTION_H

#include "motion_report.h"
#include "settings/records.h"
#include "venc.h"
#include "venc_h264enc.h"
#include "venc_motion.h"

#include <stdint.h>
#include <sys/un.h>

#include <string>
#include <vector>

// The stored entry's regions 1 to 3 as the encoder's windows 0 to 2, with the
// picture's macroblock grid of `columns` x `rows`.  Our reading of the
// entry, since the store does not say it:
//  - x, y is a region's top left corner and x1, y1 its bottom right one, in
//    pixels of the picture; the window covers every macroblock the
//    rectangle touches, clipped to the picture;
//  - threshold (1..100) is the share of the window's macroblocks, in per
//    cent, that must be active for its alarm (the encoder alarms when the
//    count exceeds area x threshold / 100);
//  - sensitivity (1..100) sets the motion energy a macroblock of the window
//    must exceed to 100 - sensitivity; a macroblock in two windows takes the
//    first one's, one outside every window the largest (255);
//  - detectionInterval is the encoder's interval in encoded frames.
// A disabled entry or region, or one without area, detects nothing there.
// `map` receives the sensitivity map (columns x rows bytes).
void motionConfigFromEntry(const MDEntry &entry, int width, int height, struct md_cfg &cfg, uint8_t *map);

// True when an enabled rule for motion events ("MD") takes snapshots.
bool motionRuleTakesSnapshot(const EventPolicySetting &policy);

// The 4-byte motion region mask of an encoded frame: bit w set when window w
// (region w + 1) alarmed.
inline uint32_t motionRegionMask(const EncodedFrame &f) { return f.motionValid ? f.alarmBits & 7u : 0; }

class MotionReporter {
public:
    explicit MotionReporter(int channel) : channel_(channel) {}
    ~MotionReporter();

    // The channel's stored entry and rules into `cfg` and `map` (their sizes
    // for `width` x `height`); a channel without an entry detects nothing.
    void load(int width, int height, struct md_cfg &cfg, std::vector<uint8_t> &map);

    // After each encoded frame: when its motion run raised an alarm, the
    // detection snapshot (`frame` as a JPEG), the event and the report.
    void frameEncoded(const EncodedFrame &f, const CaptureFrame &frame, int width, int height);

private:
    void report(uint32_t mask, const EncodedFrame &f, const CaptureFrame &frame);

    int channel_;
    bool snapshots_ = false;
    uint32_t alarms_[MOTION_REPORT_WINDOWS] = {0, 0, 0};
    int socket_ = -1;
    bool addressed_ = false;
    struct sockaddr_un to_;
    std::string socketPath_;
};

#endif
