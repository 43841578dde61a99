// Stand-in for the camera's stream server: GStreamer's RTSP server serving
// every enabled channel of the settings store at rtsp://<address>:<port>/channel<N>.
// The picture comes from the channel's producer ring through libvenc's reader
// calls (H.264, MPEG-4 or MJPEG as the channel's video codec says), the sound
// from soundsrv's outbound stream (G.711 or AMR as its audio codec says).
// The port and whether clients must log in come from "RTSPSetting", the
// accounts from "UserSetSetting".
//
//   stream_server [--address A] [--port P] [--pipe-base N]
//
// The port given on the command line overrides the stored one (0 in the store
// means 554).  Audio streams use soundsrv pipes N, N+1, ... (default 40).
// A channel whose stored record enables its metadata stream offers one
// ("TQ.METADATA", motion_metadata.h), with the motion alarms its producer
// reports when the record enables them.
// When a channel's last client has gone, what it was sent is printed:
// "served channel1 video 125" (frames), "served channel1 audio 250" (packets),
// "served channel1 metadata 12" (alarms).
#include "jpeg_header.h"
#include "motion_metadata.h"
#include "soundsrv_stream.h"
#include "source_stamps.h"

#include "audio_stream_proto.h"
#include "record_field.h"
#include "result_codes.h"
#include "settings/accessors.h"
#include "venc.h"
#include "venc_ring.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <glib-unix.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Video { None, H264, MPEG4, MJPEG };

struct ChannelConfig {
    int number = 1;  // the N of /channelN
    int index = 0;   // the producer's channel
    Video video = Video::None;
    int width = 320, height = 240, fps = 25, kbps = 1000, gop = 25, quality = 70;
    std::string audioCodec, audioSubtype;
    bool meta = false, metaAlarms = false;  // the metadata stream, and motion alarms in it
};

Video videoOf(const std::string &codec)
{
    if (strcasecmp(codec.c_str(), "H264") == 0 || strcasecmp(codec.c_str(), "H.264") == 0)
        return Video::H264;
    if (strcasecmp(codec.c_str(), "MPEG4") == 0 || strcasecmp(codec.c_str(), "MPEG-4") == 0)
        return Video::MPEG4;
    if (strcasecmp(codec.c_str(), "MJPEG") == 0 || strcasecmp(codec.c_str(), "JPEG") == 0)
        return Video::MJPEG;
    return Video::None;
}

// The launch line's audio part, or "" for a codec the stand-in does not carry.
std::string audioLaunch(const std::string &codec, const std::string &subtype)
{
    if (strcasecmp(codec.c_str(), "G711") == 0)
        return strcasecmp(subtype.c_str(), "PCMA") == 0
                   ? "appsrc name=audio " SOURCE_STAMPS_LIVE
                     "caps=audio/x-alaw,rate=8000,channels=1 ! queue ! rtppcmapay name=pay1 pt=8"
                   : "appsrc name=audio " SOURCE_STAMPS_LIVE
                     "caps=audio/x-mulaw,rate=8000,channels=1 ! queue ! rtppcmupay name=pay1 pt=0";
    if (strcasecmp(codec.c_str(), "AMR") == 0)
        return "appsrc name=audio " SOURCE_STAMPS_LIVE
               "caps=audio/AMR,rate=8000,channels=1 ! queue ! rtpamrpay name=pay1 pt=97";
    return "";
}

std::string videoLaunch(const ChannelConfig &c)
{
    const std::string src = "appsrc name=video " SOURCE_STAMPS_LIVE;
    switch (c.video) {
    case Video::H264:
        return src + "caps=video/x-h264,stream-format=byte-stream ! queue ! h264parse ! "
                     "rtph264pay name=pay0 pt=96 config-interval=-1";
    case Video::MPEG4:
        // Each VOP its own RTP frame, as the producer made it: the payloader
        // closes a packet once it holds max-ptime of pictures.
        return src + "caps=video/mpeg,mpegversion=4,systemstream=false,width=" + std::to_string(c.width) +
               ",height=" + std::to_string(c.height) +
               " ! queue ! rtpmp4vpay name=pay0 pt=96 config-interval=-1 max-ptime=1";
    case Video::MJPEG:
        return src + "caps=image/jpeg,width=" + std::to_string(c.width) + ",height=" + std::to_string(c.height) +
               ",framerate=" + std::to_string(c.fps) + "/1 ! queue ! rtpjpegpay name=pay0 pt=26";
    default: return "";
    }
}

void push(GstAppSrc *src, const void *data, size_t len, const void *prefix = nullptr, size_t prefixLen = 0,
          GstClockTime duration = GST_CLOCK_TIME_NONE)
{
    GstBuffer *b = gst_buffer_new_allocate(nullptr, prefixLen + len, nullptr);
    GST_BUFFER_DURATION(b) = duration;
    if (prefixLen)
        gst_buffer_fill(b, 0, prefix, prefixLen);
    gst_buffer_fill(b, prefixLen, data, len);
    source_stamps::pushStamped(src, b);  // takes the buffer
}

// One channel's producer, read on its own thread into the video source.
class VideoFeed {
public:
    VideoFeed(const ChannelConfig &c, GstAppSrc *src) : config_(c), src_(src) {}
    ~VideoFeed() { stop(); }

    bool start()
    {
        const ChannelConfig &c = config_;
        switch (c.video) {
        case Video::H264:
            handle_ = h264Video_open(c.index, c.width, c.height, c.fps, 1, static_cast<unsigned>(c.kbps) * 1000u,
                                     c.quality, c.gop);
            if (handle_ && h264Video_start_capture(handle_) != 0)
                return false;
            break;
        case Video::MPEG4:
            handle_ = mpeg4Video_open(c.index, c.width, c.height, c.fps, 1, static_cast<unsigned>(c.kbps), c.quality,
                                      c.gop, 0);
            if (handle_ && mpeg4Video_start_capture(handle_) != 0)
                return false;
            break;
        case Video::MJPEG:
            handle_ = mjpegVideo_open(c.index, c.width, c.height, c.fps, c.quality);
            if (handle_ && mjpegVideo_start_capture(handle_) != 0)
                return false;
            break;
        default: return false;
        }
        if (!handle_)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    double maxStepMs() const { return maxStepMs_; }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (!handle_)
            return;
        switch (config_.video) {
        case Video::H264:
            h264Video_stop_capture(handle_);
            h264Video_close(handle_);
            break;
        case Video::MPEG4:
            mpeg4Video_stop_capture(handle_);
            mpeg4Video_close(handle_);
            break;
        default:
            mjpegVideo_stop_capture(handle_);
            mjpegVideo_close(handle_);
            break;
        }
        handle_ = nullptr;
    }

private:
    static constexpr uint8_t startCode[4] = {0, 0, 0, 1};

    void pushParameterSets()
    {
        uint8_t set[H264_PARAM_SET_MAX];
        int len = 0;
        if (h264Video_get_sps(handle_, set, sizeof set, &len) == 0 && len > 0)
            push(src_, set, static_cast<size_t>(len), startCode, sizeof startCode);
        if (h264Video_get_pps(handle_, set, sizeof set, &len) == 0 && len > 0)
            push(src_, set, static_cast<size_t>(len), startCode, sizeof startCode);
    }

    // Pictures are stamped as they are pushed: the largest step between two
    // is what a client can see at most (a producer slowed by a loaded machine).
    void pictureSent()
    {
        const auto now = std::chrono::steady_clock::now();
        if (lastPicture_.time_since_epoch().count() != 0) {
            const double ms = std::chrono::duration<double, std::milli>(now - lastPicture_).count();
            if (ms > maxStepMs_)
                maxStepMs_ = ms;
        }
        lastPicture_ = now;
    }

    int next(int *len, struct timeval *tv)
    {
        int type = 0;
        const int cap = static_cast<int>(buf_.size());
        switch (config_.video) {
        case Video::H264: return h264Video_get_frame(handle_, buf_.data(), cap, len, &type, tv);
        case Video::MPEG4: return mpeg4Video_get_frame(handle_, buf_.data(), cap, len, &type, tv);
        default: return mjpegVideo_get_frame(handle_, buf_.data(), cap, len, &type, tv);
        }
    }

    void run()
    {
        std::string jpegHeader;
        int lastNal = -1;
        while (!stop_) {
            int len = 0;
            struct timeval tv;
            if (next(&len, &tv) < 0 || len <= 0) {
                usleep(2000);
                continue;
            }
            const size_t n = static_cast<size_t>(len);
            if (config_.video == Video::H264) {
                // Every key frame goes out behind the parameter sets, so a
                // client may join at any key frame.
                const int nal = buf_[0] & 0x1f;
                if (nal == 5 && lastNal != 8)
                    pushParameterSets();
                push(src_, buf_.data(), n, startCode, sizeof startCode);
                lastNal = nal;
                if (nal == 1 || nal == 5)
                    pictureSent();
            } else if (config_.video == Video::MPEG4) {
                push(src_, buf_.data(), n, nullptr, 0, GST_SECOND / static_cast<unsigned>(config_.fps));
                pictureSent();
            } else {
                // The ring holds the scan; the tables come once the producer runs.
                if (jpegHeader.empty()) {
                    uint8_t tables[128], precision = 0;
                    uint16_t length = 0;
                    if (mjpegVideo_get_quantization_tables(handle_, &precision, &length, tables) != 0 || length != 128)
                        continue;
                    jpegHeader = jpegHeaderFor(mjpegVideo_get_width(handle_), mjpegVideo_get_height(handle_),
                                               mjpegVideo_get_type(handle_), tables);
                }
                std::vector<uint8_t> frame(jpegHeader.begin(), jpegHeader.end());
                frame.insert(frame.end(), buf_.begin(), buf_.begin() + len);
                if (n < 2 || buf_[n - 2] != 0xFF || buf_[n - 1] != 0xD9) {
                    frame.push_back(0xFF);
                    frame.push_back(0xD9);
                }
                push(src_, frame.data(), frame.size());
                pictureSent();
            }
        }
    }

    ChannelConfig config_;
    GstAppSrc *src_;
    ProducerHandle *handle_ = nullptr;
    std::chrono::steady_clock::time_point lastPicture_{};
    std::atomic<double> maxStepMs_{0};
    std::vector<uint8_t> buf_ = std::vector<uint8_t>(FRAME_RING_BUFFER_SIZE);
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// One outbound soundsrv stream, read on its own thread into the audio source.
class AudioFeed {
public:
    AudioFeed(int pipeNo, const ChannelConfig &c, GstAppSrc *src) : pipe_(pipeNo), config_(c), src_(src) {}
    ~AudioFeed() { stop(); }

    bool start()
    {
        std::string error;
        if (stream_.open(pipe_, config_.audioCodec, config_.audioSubtype, 5000, &error) < 0) {
            fprintf(stderr, "stream_server: %s/%s: %s\n", config_.audioCodec.c_str(), config_.audioSubtype.c_str(),
                    error.c_str());
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        stream_.close();
    }

private:
    // Reads len bytes. Gives up after timeoutMs only while none of them has
    // come: once a frame has begun, the rest is waited for, since dropping
    // part of it would put the stream out of step.
    bool readAll(void *dst, size_t len, int timeoutMs)
    {
        size_t got = 0;
        while (got < len && !stop_) {
            const ssize_t r = read(stream_.outFd(), static_cast<char *>(dst) + got, len - got);
            if (r > 0) {
                got += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            struct pollfd p = {stream_.outFd(), POLLIN, 0};
            if (poll(&p, 1, got ? 100 : timeoutMs) == 0 && got == 0)
                return false;
        }
        return got == len;
    }

    void run()
    {
        std::vector<uint8_t> payload;
        while (!stop_) {
            audio_frame_hdr h;
            if (!readAll(&h, sizeof h, 100))
                continue;
            if (h.len > 65536)
                break;  // not a frame header: the stream is out of step
            payload.resize(h.len);
            if (h.len && !readAll(payload.data(), h.len, 1000))
                break;
            if (h.len) {
                push(src_, payload.data(), payload.size());
            }
        }
    }

    int pipe_;
    ChannelConfig config_;
    GstAppSrc *src_;
    SoundsrvStream stream_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

struct MediaFeeds {
    std::unique_ptr<VideoFeed> video;
    std::unique_ptr<AudioFeed> audio;
    std::unique_ptr<motion_metadata::Feed> motion;
    std::string name;
    // What left the payloaders: video frames (packets with the marker bit)
    // and audio packets.
    std::atomic<unsigned> videoSent{0}, audioSent{0};
};

gboolean countMarked(GstBuffer **b, guint, gpointer data)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(*b, GST_MAP_READ, &rtp)) {
        if (gst_rtp_buffer_get_marker(&rtp))
            static_cast<MediaFeeds *>(data)->videoSent++;
        gst_rtp_buffer_unmap(&rtp);
    }
    return TRUE;
}

gboolean countPacket(GstBuffer **, guint, gpointer data)
{
    static_cast<MediaFeeds *>(data)->audioSent++;
    return TRUE;
}

// Payloaders push single packets or lists of them.
template <GstBufferListFunc count>
GstPadProbeReturn countPackets(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        gst_buffer_list_foreach(GST_PAD_PROBE_INFO_BUFFER_LIST(info), count, data);
    } else if (GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info)) {
        count(&b, 0, data);
    }
    return GST_PAD_PROBE_OK;
}
GstPadProbeReturn countVideo(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    return countPackets<countMarked>(pad, info, data);
}
GstPadProbeReturn countAudio(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    return countPackets<countPacket>(pad, info, data);
}

// Counts what the named payloader sends.
void probePayloader(GstRTSPMedia *media, const char *name, GstPadProbeCallback count, MediaFeeds *feeds)
{
    GstElement *bin = gst_rtsp_media_get_element(media);
    GstElement *pay = gst_bin_get_by_name_recurse_up(GST_BIN(bin), name);
    gst_object_unref(bin);
    if (!pay)
        return;
    GstPad *pad = gst_element_get_static_pad(pay, "src");
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      count, feeds, nullptr);
    gst_object_unref(pad);
    gst_object_unref(pay);
}

// Every media's feeds, so that a stop ends their producers and streams even
// when GStreamer has not finalised the media yet.
std::mutex g_feedsLock;
std::set<MediaFeeds *> g_feeds;

struct FactoryContext {
    ChannelConfig config;
    int audioPipe;
    int metaPayloader;  // N of the metadata stream's payN, -1 without one
};

GstAppSrc *appsrcNamed(GstRTSPMedia *media, const char *name)
{
    GstElement *bin = gst_rtsp_media_get_element(media);
    GstElement *e = gst_bin_get_by_name_recurse_up(GST_BIN(bin), name);
    gst_object_unref(bin);
    return e ? GST_APP_SRC(e) : nullptr;  // the bin keeps it alive; our reference is dropped by the feed's owner
}

void dropFeeds(gpointer data)
{
    MediaFeeds *f = static_cast<MediaFeeds *>(data);
    if (f->motion) {
        f->motion->stop();
        printf("served %s metadata %u\n", f->name.c_str(), f->motion->sent());
    }
    if (f->video) {
        f->video->stop();
        printf("served %s video %u maxstep-ms %.1f\n", f->name.c_str(), f->videoSent.load(), f->video->maxStepMs());
    }
    if (f->audio) {
        f->audio->stop();
        printf("served %s audio %u\n", f->name.c_str(), f->audioSent.load());
    }
    fflush(stdout);
    {
        std::lock_guard<std::mutex> lock(g_feedsLock);
        g_feeds.erase(f);
    }
    delete f;
}

void onUnprepared(GstRTSPMedia *media, gpointer)
{
    // Stops the producer and the sound stream as soon as the last client leaves.
    g_object_set_data(G_OBJECT(media), "feeds", nullptr);
}

void onMediaConfigure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
{
    FactoryContext *ctx = static_cast<FactoryContext *>(data);
    MediaFeeds *feeds = new MediaFeeds;
    feeds->name = "channel" + std::to_string(ctx->config.number);
    // Bound before the producer starts, so that none of its reports is lost.
    if (ctx->metaPayloader >= 0) {
        const std::string name = "pay" + std::to_string(ctx->metaPayloader);
        if (GstAppSrc *m = appsrcNamed(media, name.c_str())) {
            source_stamps::stampAsSent(m);
            feeds->motion.reset(new motion_metadata::Feed(ctx->config.index, m, ctx->config.metaAlarms));
            if (!feeds->motion->start())
                fprintf(stderr, "stream_server: %s: no motion reports\n", feeds->name.c_str());
            gst_object_unref(m);
        }
    }
    if (GstAppSrc *v = appsrcNamed(media, "video")) {
        source_stamps::stampAsSent(v);
        feeds->video.reset(new VideoFeed(ctx->config, v));
        if (!feeds->video->start())
            fprintf(stderr, "stream_server: %s: the producer did not start\n", feeds->name.c_str());
        gst_object_unref(v);
        probePayloader(media, "pay0", countVideo, feeds);
    }
    if (GstAppSrc *a = appsrcNamed(media, "audio")) {
        source_stamps::stampAsSent(a);
        feeds->audio.reset(new AudioFeed(ctx->audioPipe, ctx->config, a));
        if (!feeds->audio->start())
            fprintf(stderr, "stream_server: %s: no sound from soundsrv\n", feeds->name.c_str());
        gst_object_unref(a);
        probePayloader(media, "pay1", countAudio, feeds);
    }
    {
        std::lock_guard<std::mutex> lock(g_feedsLock);
        g_feeds.insert(feeds);
    }
    g_object_set_data_full(G_OBJECT(media), "feeds", feeds, dropFeeds);
    g_signal_connect(media, "unprepared", G_CALLBACK(onUnprepared), nullptr);
}

std::vector<ChannelConfig> storedChannels()
{
    std::vector<ChannelConfig> out;
    ChannelSetSetting set;
    if (rl_getChannels(&set) != RC_OK)
        return out;
    const ChannelList &list = set.channelList;
    const int n = std::max(0, std::min<int>(list.size, 5));
    for (int i = 0; i < n; i++) {
        const ChannelSetting &s = list.channels[i];
        if (!s.enabled)
            continue;
        ChannelConfig c;
        c.number = static_cast<int>(out.size()) + 1;
        c.index = s.index;
        if (s.video.enabled) {
            const VideoFormat &f = s.video.format;
            c.video = videoOf(field_text(f.codecType));
            if (f.resolutionWidth > 0 && f.resolutionHeight > 0) {
                c.width = f.resolutionWidth;
                c.height = f.resolutionHeight;
            }
            if (f.frameRate > 0)
                c.fps = f.frameRate;
            if (f.bitrateInKbps > 0)
                c.kbps = f.bitrateInKbps;
            if (f.gop > 0)
                c.gop = f.gop;
            if (f.quality > 0)
                c.quality = f.quality;
        }
        if (s.audio.enabled) {
            c.audioCodec = field_text(s.audio.format.codecType);
            c.audioSubtype = field_text(s.audio.format.codecSubType);
        }
        c.meta = s.meta.enabled != 0;
        c.metaAlarms = c.meta && s.meta.format.mdAlarmEnabled != 0;
        out.push_back(c);
    }
    return out;
}

// Logins from the stored accounts; Digest and Basic are both offered.
void setAuthentication(GstRTSPServer *server)
{
    UserSetSetting users;
    if (rl_getUsers(&users) != RC_OK)
        return;
    GstRTSPAuth *auth = gst_rtsp_auth_new();
    gst_rtsp_auth_set_supported_methods(auth,
                                        static_cast<GstRTSPAuthMethod>(GST_RTSP_AUTH_BASIC | GST_RTSP_AUTH_DIGEST));
    const int n = std::max(0, std::min<int>(users.userList.size, 10));
    for (int i = 0; i < n; i++) {
        const UserSetting &u = users.userList.users[i];
        const std::string name = field_text(u.username), password = field_text(u.password);
        if (name.empty())
            continue;
        GstRTSPToken *token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
        gchar *basic = gst_rtsp_auth_make_basic(name.c_str(), password.c_str());
        gst_rtsp_auth_add_basic(auth, basic, token);
        g_free(basic);
        gst_rtsp_auth_add_digest(auth, name.c_str(), password.c_str(), token);
        gst_rtsp_token_unref(token);
    }
    gst_rtsp_server_set_auth(server, auth);
    g_object_unref(auth);
}

GMainLoop *g_loop = nullptr;

gboolean onSignal(gpointer)
{
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string address = "127.0.0.1";
    int port = -1, pipeBase = 40;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--address") == 0 && i + 1 < argc)
            address = argv[++i];
        else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (strcmp(argv[i], "--pipe-base") == 0 && i + 1 < argc)
            pipeBase = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: stream_server [--address A] [--port P] [--pipe-base N]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    gst_init(nullptr, nullptr);

    RTSPSetting rtsp;
    const bool stored = rl_getRtsp(&rtsp) == RC_OK;
    if (port < 0)
        port = stored && rtsp.port > 0 ? rtsp.port : 554;
    const std::vector<ChannelConfig> channels = storedChannels();
    if (channels.empty()) {
        fprintf(stderr, "stream_server: no enabled channel in the settings store\n");
        return 1;
    }

    GstRTSPServer *server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, address.c_str());
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());
    const bool login = stored && rtsp.authentication != 0;
    if (login)
        setAuthentication(server);
    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    int audioPipe = pipeBase;
    for (const ChannelConfig &c : channels) {
        std::string launch = videoLaunch(c);
        const std::string audio = audioLaunch(c.audioCodec, c.audioSubtype);
        if (!audio.empty())
            launch += (launch.empty() ? "" : " ") + audio;
        // The payloaders are numbered from 0 without a gap.
        const int metaPayloader = c.meta ? (c.video != Video::None) + !audio.empty() : -1;
        if (metaPayloader >= 0)
            launch += (launch.empty() ? "" : " ") + motion_metadata::launch(metaPayloader);
        if (launch.empty()) {
            fprintf(stderr, "stream_server: channel%d has nothing this server can send\n", c.number);
            continue;
        }
        GstRTSPMediaFactory *f = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(f, ("( " + launch + " )").c_str());
        // One reader per producer ring: every client of a channel shares its media.
        gst_rtsp_media_factory_set_shared(f, TRUE);
        if (login) {
            GstRTSPPermissions *p = gst_rtsp_permissions_new();
            gst_rtsp_permissions_add_role(p, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                          GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
            gst_rtsp_media_factory_set_permissions(f, p);
            gst_rtsp_permissions_unref(p);
        }
        FactoryContext *ctx = new FactoryContext{c, audio.empty() ? -1 : audioPipe++, metaPayloader};
        g_signal_connect_data(
            f, "media-configure", G_CALLBACK(onMediaConfigure), ctx,
            [](gpointer d, GClosure *) { delete static_cast<FactoryContext *>(d); }, static_cast<GConnectFlags>(0));
        const std::string path = "/channel" + std::to_string(c.number);
        gst_rtsp_mount_points_add_factory(mounts, path.c_str(), f);
        printf("rtsp://%s:%d%s\n", address.c_str(), port, path.c_str());
    }
    g_object_unref(mounts);
    if (gst_rtsp_server_attach(server, nullptr) == 0) {
        fprintf(stderr, "stream_server: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    g_loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, onSignal, nullptr);
    g_unix_signal_add(SIGINT, onSignal, nullptr);
    g_main_loop_run(g_loop);
    g_main_loop_unref(g_loop);
    std::set<MediaFeeds *> left;
    {
        std::lock_guard<std::mutex> lock(g_feedsLock);
        left = g_feeds;
    }
    for (MediaFeeds *f : left)
        dropFeeds(f);
    g_object_unref(server);
    return 0;
}
