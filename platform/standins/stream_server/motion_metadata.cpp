/*
 * Receives motion reports as datagrams on a Unix socket and feeds them as RTP packets into a
 * GStreamer source element. launch() gives the pipeline text for that source, and Feed then
 * attaches to the running element. Its thread checks each report, lays it out with frameOf(),
 * wraps it with packetOf() and pushes it with a time stamp derived from the report's own time. One
 * empty packet is pushed earlier, on the source's first request for data. stop() must end the
 * thread before the socket goes.
 */
#include "motion_metadata.h"

#include "source_stamps.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace motion_metadata {

namespace {

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}

const uint16_t kMotionWithRegion = 0x1235;

// The metadata stream's source: an appsrc with a payloader's read-only "pt"
// property. The RTSP server reads the payload type of every payN element, and
// this one sends packets made here, so it has no payloader behind it.
enum { kPropPt = 1 };

// Reports the constant payload type; there is no setter, as the property is installed as readable
// only.
void sourceGetProperty(GObject *object, guint id, GValue *value, GParamSpec *spec)
{
    if (id == kPropPt)
        g_value_set_uint(value, kPayloadType);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void sourceClassInit(gpointer klass, gpointer)
{
    GObjectClass *c = G_OBJECT_CLASS(klass);
    c->get_property = sourceGetProperty;
    g_object_class_install_property(c, kPropPt,
                                    g_param_spec_uint("pt", "Payload type", "The payload type of the packets", 0, 127,
                                                      kPayloadType, G_PARAM_READABLE));
}

// Registers the source as the element "metadatasrc" (once); false if that failed.
bool registerSource()
{
    // The static's initialiser runs once, even with several threads calling, so the type name is
    // not registered twice; later calls get the first result.
    static const bool registered = [] {
        GTypeQuery parent;
        g_type_query(GST_TYPE_APP_SRC, &parent);
        GTypeInfo info = {};
        // The subclass adds no fields of its own, so the parent's class and instance sizes are
        // used unchanged.
        info.class_size = static_cast<guint16>(parent.class_size);
        info.instance_size = static_cast<guint16>(parent.instance_size);
        info.class_init = sourceClassInit;
        GType type = g_type_register_static(GST_TYPE_APP_SRC, "VltxMetadataSrc", &info, GTypeFlags(0));
        return gst_element_register(nullptr, "metadatasrc", GST_RANK_NONE, type) != FALSE;
    }();
    return registered;
}

}  // namespace

// Falls back to a plain appsrc if registration fails; that element lacks the "pt" property.
std::string launch(int payloader)
{
    return std::string(registerSource() ? "metadatasrc" : "appsrc") + " name=pay" + std::to_string(payloader) +
           " " SOURCE_STAMPS_LIVE "caps=application/x-rtp,media=application,"
           "encoding-name=TQ.METADATA,clock-rate=" +
           std::to_string(kClockRate) + ",payload=" + std::to_string(kPayloadType);
}

std::vector<uint8_t> frameOf(const MotionReport &r)
{
    std::vector<uint8_t> f;
    put16(f, kMotionWithRegion);
    // The length covers the 4 bytes of alarm bits and the region, but not the id and the length
    // field themselves.
    put16(f, static_cast<uint16_t>(4 + kRegionBytes));
    put32(f, r.alarmBits);
    for (int w = 0; w < MOTION_REPORT_WINDOWS; w++)
        put32(f, r.alarms[w]);
    for (int w = 0; w < MOTION_REPORT_WINDOWS; w++)
        f.push_back(r.percent[w]);
    // 8 is the id, the length and the alarm bits (2 + 2 + 4). The region is filled up with zeros,
    // so the frame's size always agrees with its length field.
    f.resize(8 + kRegionBytes, 0);
    return f;
}

std::vector<uint8_t> packetOf(const std::vector<uint8_t> &frame, uint16_t seq, uint32_t timestamp, uint32_t ssrc)
{
    // First byte: RTP version 2 without padding, extension or sources. In the second, 0x80 is the
    // marker bit above the 7-bit payload type.
    std::vector<uint8_t> p = {0x80, static_cast<uint8_t>(0x80 | kPayloadType)};
    put16(p, seq);
    put32(p, timestamp);
    put32(p, ssrc);
    put32(p, 0);  // special header: the frame starts in this packet
    p.insert(p.end(), frame.begin(), frame.end());
    return p;
}

bool Feed::start()
{
    struct sockaddr_un at;
    if (!motionReportAddress(channel_, at, path_)) {
        fprintf(stderr, "stream_server: %s: socket path too long\n", path_.c_str());
        return false;
    }
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // bind fails on a path that exists, so a socket file left by an earlier run is removed first.
    unlink(path_.c_str());
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        perror("stream_server: motion reports");
        return false;
    }
    std::random_device random;
    seq_ = random();
    ssrc_ = random();
    base_ = random();
    // A frame without records as soon as the source runs: the stream has its
    // caps (and the media its description) before the first alarm, which
    // may never come.
    gst_object_ref(src_);
    // exchange returns the old value, so just the first need-data pushes the empty packet. The
    // reference taken above keeps the source alive until stop() has disconnected this handler.
    needData_ = g_signal_connect(src_, "need-data", G_CALLBACK(+[](GstAppSrc *, guint, gpointer self) {
                                     Feed *f = static_cast<Feed *>(self);
                                     if (!f->primed_.exchange(true))
                                         f->push(packetOf({}, f->nextSeq(), f->base_, f->ssrc_), false);
                                 }),
                                 this);
    thread_ = std::thread([this] { run(); });
    return true;
}

void Feed::stop()
{
    // The thread sees the flag after at most one poll timeout, about 100 ms. It is joined before
    // the socket is closed, because run() still reads from it.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (needData_) {
        g_signal_handler_disconnect(src_, needData_);
        needData_ = 0;
        gst_object_unref(src_);
    }
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
        unlink(path_.c_str());
    }
}

void Feed::push(const std::vector<uint8_t> &packet, bool alarm)
{
    GstBuffer *b = gst_buffer_new_allocate(nullptr, packet.size(), nullptr);
    gst_buffer_fill(b, 0, packet.data(), packet.size());
    // Counts alarm packets the source accepted; the empty first packet passes false and is left
    // out.
    if (source_stamps::pushStamped(src_, b) == GST_FLOW_OK && alarm)
        sent_++;
}

void Feed::run()
{
    while (!stop_) {
        struct pollfd p = {socket_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        MotionReport r;
        const ssize_t n = recv(socket_, &r, sizeof r, MSG_DONTWAIT);
        // The report is received before alarms_ is looked at, so those that come while it is off
        // are dropped rather than queued for later. A datagram of another size, magic or channel
        // is skipped too.
        if (n != static_cast<ssize_t>(sizeof r) || r.magic != MOTION_REPORT_MAGIC || r.channel != channel_ || !alarms_)
            continue;
        // The microseconds become 90 kHz ticks: 500000 * 9 / 100 = 45000. The sum needs 64 bits,
        // as seconds since 1970 times the clock rate overflow 32; the cast below keeps the low 32
        // bits, and adding base_ wraps as RTP time stamps do.
        const uint64_t ticks = static_cast<uint64_t>(r.timeSec) * kClockRate + r.timeUsec * 9ull / 100;
        push(packetOf(frameOf(r), nextSeq(), base_ + static_cast<uint32_t>(ticks), ssrc_), true);
    }
}

}  // namespace motion_metadata
