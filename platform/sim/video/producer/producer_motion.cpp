/*
 * Turns a channel's stored motion entry into the encoder's window table and energy map, and turns
 * the encoder's alarms into a snapshot, an event and a datagram. load() fills the configuration
 * and decides whether detections take snapshots; frameEncoded() then runs after each encoded frame
 * and does nothing unless a window alarmed. The window number links the two halves: region index,
 * column of the window table, bit of the alarm mask and alarm counter are all the same w.
 */
#include "producer_motion.h"
#include "producer_snapshot.h"

#include "event_codes.h"
#include "record_field.h"
#include "result_codes.h"
#include "settings/accessors.h"
#include "sysl_event.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Doubles as the mark of a cell no window has claimed yet. Window energies run from 0 to 99, so
// they can't be mistaken for it.
const uint8_t kOutsideWindows = 255;

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A region's rectangle in macroblocks: [c0, c1) x [r0, r1), empty when the
// region is disabled or covers no pixel of the picture.
struct Cells {
    int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    int area() const { return (c1 - c0) * (r1 - r0); }
};

// The start is rounded down and the end up, so partly covered macroblocks count. For x = 20 and x1
// = 50, c0 is 1 and c1 is 65 / 16 = 4: columns 1 to 3.
Cells cellsOf(const MDRegionEntry &r, int width, int height, int columns, int rows)
{
    Cells c;
    const int x0 = clampInt(r.x, 0, width), y0 = clampInt(r.y, 0, height);
    const int x1 = clampInt(r.x1, 0, width), y1 = clampInt(r.y1, 0, height);
    // Tested after clipping: a rectangle wholly right of the picture has both edges clamped to the
    // width and comes out empty.
    if (!r.enabled || x1 <= x0 || y1 <= y0)
        return c;
    c.c0 = x0 / 16;
    c.r0 = y0 / 16;
    c.c1 = std::min(columns, (x1 + 15) / 16);
    c.r1 = std::min(rows, (y1 + 15) / 16);
    return c;
}

}  // namespace

void motionConfigFromEntry(const MDEntry &entry, int width, int height, struct md_cfg &cfg, uint8_t *map)
{
    const int columns = (width + 15) / 16, rows = (height + 15) / 16;
    memset(map, kOutsideWindows, static_cast<size_t>(columns) * rows);
    // Regions skipped below keep these zeros, so nothing of an earlier configuration survives in
    // their windows.
    memset(cfg.window, 0, sizeof cfg.window);
    cfg.enable = entry.enabled ? 1 : 0;
    cfg.interval = entry.detectionInterval;
    const int regions = clampInt(entry.MDRList.size, 0, MD_WINDOWS);
    bool any = false;
    for (int w = 0; w < regions; w++) {
        const MDRegionEntry &r = entry.MDRList.regionEntry[w];
        const Cells c = cellsOf(r, width, height, columns, rows);
        // Skipping doesn't move later regions up: with region 2 disabled, region 3 still fills
        // window 2, and its alarm bit keeps its meaning.
        if (c.area() <= 0)
            continue;
        any = true;
        cfg.window[MD_WIN_FIRST_COLUMN][w] = c.c0;
        cfg.window[MD_WIN_FIRST_ROW][w] = c.r0;
        cfg.window[MD_WIN_COLUMN_END][w] = c.c1;
        cfg.window[MD_WIN_ROW_END][w] = c.r1;
        cfg.window[MD_WIN_AREA][w] = c.area();
        // Rounded down to whole macroblocks: 12 cells at 30 per cent give 360 / 100 = 3, so the
        // fourth active one raises the alarm.
        cfg.window[MD_WIN_THRESHOLD][w] = c.area() * clampInt(r.threshold, 0, 100) / 100;
        const uint8_t energy = static_cast<uint8_t>(100 - clampInt(r.sensitivity, 1, 100));
        for (int row = c.r0; row < c.r1; row++)
            for (int col = c.c0; col < c.c1; col++) {
                uint8_t &cell = map[row * columns + col];
                if (cell == kOutsideWindows)  // the first window that holds it
                    cell = energy;
            }
    }
    // An enabled entry without a usable region switches detection off altogether.
    if (!any)
        cfg.enable = 0;
}

bool motionRuleTakesSnapshot(const EventPolicySetting &policy)
{
    // The stored count is bounded before it indexes the rule array.
    const int n = clampInt(policy.ruleList.size, 0, 15);
    for (int i = 0; i < n; i++) {
        const EventRuleSetting &r = policy.ruleList.cEntry[i];
        if (r.enabled == 1 && field_equals(r.eventName, "MD") &&
            field_text(r.actions).find("SNAPSHOT") != std::string::npos)
            return true;
    }
    return false;
}

MotionReporter::~MotionReporter()
{
    if (socket_ >= 0)
        close(socket_);
}

void MotionReporter::load(int width, int height, struct md_cfg &cfg, std::vector<uint8_t> &map)
{
    map.assign(static_cast<size_t>((width + 15) / 16) * ((height + 15) / 16), kOutsideWindows);
    // The configuration borrows the vector's storage, so the caller must keep `map` alive and
    // unresized while `cfg` is in use.
    cfg.sensitivityMap = map.data();
    MDEntry entry;
    // Stays zero when the settings can't be read or no entry has this channel; enabled is then 0
    // and detection is off.
    memset(&entry, 0, sizeof entry);
    MDSetting all;
    memset(&all, 0, sizeof all);
    if (rl_getMotionDetections(&all) == RC_OK) {
        const int n = clampInt(all.MDList.size, 0, 5);
        for (int i = 0; i < n; i++)
            if (all.MDList.MDEntry[i].channelIndex == channel_) {
                entry = all.MDList.MDEntry[i];
                break;
            }
    }
    motionConfigFromEntry(entry, width, height, cfg, map.data());
    std::unique_ptr<EventPolicySetting> policy(new EventPolicySetting);  // 30 KB: not on the stack
    memset(policy.get(), 0, sizeof *policy);
    snapshots_ = rl_getEventPolicySetting(policy.get()) == RC_OK && motionRuleTakesSnapshot(*policy);
}

void MotionReporter::frameEncoded(const EncodedFrame &f, const CaptureFrame &frame, int width, int height)
{
    const uint32_t mask = motionRegionMask(f);
    if (!mask)
        return;
    // Running totals over the reporter's life; each report carries them beside the current mask.
    for (int w = 0; w < MOTION_REPORT_WINDOWS; w++)
        if (mask & (1u << w))
            alarms_[w]++;
    // The snapshot first: alarmd's worker looks for it as soon as the event is in.
    if (snapshots_)
        writeDetectionSnapshot(frame, width, height);
    // Other channels post no event, but their report still goes out.
    if (channel_ >= 1 && channel_ <= 5)
        sysl_postEvent(EVENT_MD, EVENT_SOURCE_CHANNEL(channel_), &mask, sizeof mask);
    report(mask, f, frame);
}

// One datagram to the stream server, when it listens; nothing waits for it.
void MotionReporter::report(uint32_t mask, const EncodedFrame &f, const CaptureFrame &frame)
{
    // Opened at the first alarm and kept for later ones. If socket() fails, socket_ stays negative
    // and the next alarm tries again.
    if (socket_ < 0) {
        socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        addressed_ = motionReportAddress(channel_, to_, socketPath_);
    }
    if (socket_ < 0 || !addressed_)
        return;
    MotionReport r;
    // Clears padding too, so no stray stack bytes leave in the datagram.
    memset(&r, 0, sizeof r);
    r.magic = MOTION_REPORT_MAGIC;
    r.channel = channel_;
    r.alarmBits = mask;
    memcpy(r.percent, f.percent, sizeof r.percent);
    memcpy(r.alarms, alarms_, sizeof r.alarms);
    r.timeSec = static_cast<uint32_t>(frame.time.tv_sec);
    r.timeUsec = static_cast<uint32_t>(frame.time.tv_usec);
    sendto(socket_, &r, sizeof r, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to_), sizeof to_);
}
