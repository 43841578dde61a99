// The live session against a scripted RTSP server: the exit code of each
// failing step, the gap check, the frames of an interleaved stream, and a
// shutdown that neither hangs nor leaves the loop thread behind.
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include "Base64.hh"
#include "recording_frames.h"
#include "scripted_rtsp_peer.h"

using namespace oska;

namespace {

// Each entry in `headers` must already end in CRLF, because the blank line that closes the header
// block is appended directly behind it. Content-Length is written for a non-empty body, counted in
// bytes, so the client can tell where the SDP stops on a connection that stays open.
std::string ok(std::string headers = "", std::string body = "")
{
    std::string r = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + headers;
    if (!body.empty())
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}
std::string status(const char *line) { return std::string("RTSP/1.0 ") + line + "\r\nCSeq: {cseq}\r\n\r\n"; }

// The explicit length keeps the zero byte at index 2; converting the bare literal would stop after
// two bytes. In Base64 these nine bytes are the Z0IAHpWoKA9k used in the parameter cases below.
const std::string kSps = std::string("\x67\x42\x00\x1e\x95\xa8\x28\x0f\x64", 9);
const std::string kPps = std::string("\x68\xce\x3c\x80", 4);

std::string b64(const std::string &s)
{
    // base64Encode hands back an array from new[], so the text is copied out before delete[]
    // releases it.
    char *e = base64Encode(s.data(), (unsigned)s.size());
    std::string r = e;
    delete[] e;
    return r;
}

std::string sdp(const std::string &media)
{
    // The media text follows the session lines directly, so an attribute placed ahead of the first
    // m= line, as the a=range case does, applies to the whole session.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n" + media;
}
// Computed at start-up from kSps and kPps, so it has to stay below them: initialisation within a
// file follows definition order.
const std::string kH264 = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                          "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" +
                          b64(kSps) + "," + b64(kPps) + "\r\na=control:track1\r\n";
const std::string kPcmu = "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n";

std::string setupOk(int channel)
{
    // RTP takes the given channel and RTCP the next one. setupOk(2) yields interleaved=2-3, which
    // keeps a second stream clear of the first one's 0-1.
    return ok("Session: 4711;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) +
              "-" + std::to_string(channel + 1) + "\r\n");
}

// An RTP packet with one single-NAL H.264 payload, framed for channel 0.
std::string rtpFrame(uint16_t seq, uint32_t ts, const std::string &nal)
{
    std::string rtp;
    // Version 2 without padding, extension or CSRC entries, which fixes the header at 12 bytes.
    rtp += (char)0x80;
    rtp += (char)(0x80 | 96);  // marker
    rtp += (char)(seq >> 8);
    rtp += (char)seq;
    for (int i = 3; i >= 0; --i)
        rtp += (char)(ts >> (8 * i));
    rtp += std::string("\x11\x22\x33\x44", 4);
    rtp += nal;
    // Interleaved framing is a dollar sign, the channel, then the packet length in 16 bits, high
    // byte first. A 53-byte NAL gives 12 + 53 = 65, sent as 00 41. The channel is appended as a
    // char because a string literal holding just a zero byte would add nothing.
    std::string framed = "$";
    framed += '\0';
    framed += (char)(rtp.size() >> 8);
    framed += (char)rtp.size();
    return framed + rtp;
}

LiveSessionSettings settingsFor(const ScriptedRtspPeer &peer)
{
    LiveSessionSettings s;
    s.url = peer.url();
    s.userName = "admin";
    s.password = "secret";
    // The scripted SETUP replies grant interleaved channels, so the client has to request TCP for
    // the two sides to agree.
    s.streamUsingTCP = true;
    return s;
}

double since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

PeerAnswer silent()
{
    PeerAnswer a;
    a.stall = true;
    return a;
}

// Replies are listed in the order the requests are expected. maxSeconds bounds Start, so an extra
// retry or a timeout fails the case even when the exit code is right.
struct ExitCase {
    const char *name;
    std::vector<PeerAnswer> script;
    unsigned audioCodec;
    int code;
    double maxSeconds;
};

TEST(LiveSession, EachFailingStepEndsWithItsExitCode)
{
    const std::string good = sdp(kH264 + kPcmu);
    // A 401 to OPTIONS has one reply and a one-second limit, which leaves no room for the pause
    // and second attempt that the plain refusal gets with its two replies and three seconds.
    const ExitCase cases[] = {
        {"OPTIONS refused with 401", {answer(status("401 Unauthorized"))}, 0, kLiveExitUnauthorized, 1.0},
        {"OPTIONS refused", {answer(status("500 Broken")), answer(status("500 Broken"))}, 0, kLiveExitNoOptions, 3.0},
        {"DESCRIBE missing stream", {answer(ok()), answer(status("404 Not Found"))}, 0, kLiveExitNoDescribe, 2.0},
        {"DESCRIBE wrong password",
         {answer(ok()),
          answer(
              "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Digest realm=\"c\", nonce=\"n\"\r\n\r\n"),
          answer("RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Digest realm=\"c\", "
                 "nonce=\"n\"\r\n\r\n")},
         0,
         kLiveExitUnauthorized,
         2.0},
        {"SDP without media", {answer(ok()), answer(ok("", sdp("")))}, 0, kLiveExitNoSubsessions, 2.0},
        {"SETUP refused",
         {answer(ok()), answer(ok("", good)), answer(status("461 Unsupported transport")),
          answer(status("461 Unsupported transport"))},
         0,
         kLiveExitSetup,
         2.0},
        {"PLAY refused",
         {answer(ok()), answer(ok("", good)), answer(setupOk(0)), answer(setupOk(2)),
          answer(status("455 Method Not Valid")), answer(ok())},
         0,
         kLiveExitPlay,
         2.0},
        {"configured audio missing",
         {answer(ok()), answer(ok("", sdp(kH264))), answer(setupOk(0)), answer(ok())},
         3,
         kLiveExitAudioMissing,
         2.0},
    };
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRtspPeer peer(c.script);
        // Declared before the session and therefore destroyed after it, since the session is given
        // a raw pointer to this sink.
        RecordingFrames frames;
        LiveSession session(&frames);
        LiveSessionSettings s = settingsFor(peer);
        s.audioCodec = c.audioCodec;
        s.audioPinConnected = c.audioCodec != 0;
        auto t = std::chrono::steady_clock::now();
        EXPECT_EQ(c.code, session.Start(s));
        EXPECT_LT(since(t), c.maxSeconds);
        int code = -1;
        EXPECT_EQ(4, session.Status(&code));
        EXPECT_EQ(c.code, code);
        // The recorder starts at -1, so a match also proves that StopStreamQueues was called
        // during the failed Start.
        EXPECT_EQ(c.code, frames.stopped);
    }
}

TEST(LiveSession, SilentOptionsIsRetriedOnceWithANewClient)
{
    ScriptedRtspPeer peer({silent()});
    RecordingFrames frames;
    LiveSession session(&frames);
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(kLiveExitNoOptions, session.Start(settingsFor(peer)));
    // The window pins the number of attempts: one would take about 3 s, two take 3 + 1 + 3 = 7 s,
    // and a third would reach 11 s, past the upper bound.
    double took = since(t);
    EXPECT_GE(took, 6.5);  // 3 s, the 1-s pause, 3 s
    EXPECT_LT(took, 10.0);
}

TEST(LiveSession, InterleavedFramesReachTheSinkAndShutdownTearsDown)
{
    PeerAnswer play;
    play.pieces.push_back({ok(), 0});
    // Timestamps step by 3000 on the 90 kHz clock, one thirtieth of a second. Each NAL has a
    // different fill letter, so the later check on the first frame would notice a lost or
    // reordered one.
    for (uint16_t i = 0; i < 5; ++i)
        play.pieces.push_back({rtpFrame(i, 3000u * i, std::string("\x65\x88\x84", 3) + std::string(50, 'a' + i)), 40});
    ScriptedRtspPeer peer(
        {answer(ok()), answer(ok("", sdp(kH264 + kPcmu))), answer(setupOk(0)), answer(setupOk(2)), play, answer(ok())});
    RecordingFrames frames;
    LiveSession session(&frames);
    LiveSessionSettings s = settingsFor(peer);
    // The audio pin stays unconnected here, yet SetExpectedAudio must still report true for the
    // PCMU track.
    s.audioCodec = 2;
    ASSERT_EQ(0, session.Start(s));
    EXPECT_EQ(std::string("\0\0\0\1", 4) + kSps + std::string("\0\0\0\1", 4) + kPps, frames.h264Prefix);
    EXPECT_TRUE(frames.videoSink);
    EXPECT_TRUE(frames.expectedAudio);
    // Frames arrive on the loop thread after Start has returned, so the test polls, for at most
    // 100 x 20 ms = 2 s.
    for (int i = 0; i < 100 && frames.count(kLiveH264) < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(5u, frames.count(kLiveH264));
    EXPECT_EQ(std::string("\x65\x88\x84", 3) + std::string(50, 'a'), frames.first[kLiveH264]);

    auto t = std::chrono::steady_clock::now();
    session.Shutdown(0);
    EXPECT_LT(since(t), 4.0);
    int code = -1;
    EXPECT_EQ(4, session.Status(&code));
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, frames.stopped);
    auto req = peer.requests();
    // Fatal on mismatch because the checks below index up to req[5]. The order is OPTIONS,
    // DESCRIBE, two SETUPs, PLAY, TEARDOWN.
    ASSERT_EQ(6u, req.size());
    EXPECT_EQ(0u, req[5].find("TEARDOWN "));
    // The CRLF right after 4711 shows that the client dropped the ";timeout=60" parameter from the
    // SETUP reply before echoing the session id.
    EXPECT_NE(std::string::npos, req[5].find("Session: 4711\r\n"));
    EXPECT_NE(std::string::npos, req[2].find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
    EXPECT_NE(std::string::npos, req[3].find("Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"));
}

// Ends found inside the event loop: no packets for the gap limit, and the end
// of the play range plus the slop (before the gap check could end it).
struct LoopEndCase {
    const char *name;
    std::string media;
    double minSeconds, maxSeconds;
};

TEST(LiveSession, EndsFoundInTheLoopRecordCode12AndTheOwnersStopKeepsIt)
{
    // The second case should end after 0.5 s of range plus the 5 s slop, about 5.5 s. Its 8 s
    // ceiling lies below the 10 s gap limit, so the gap check cannot make it pass.
    const LoopEndCase cases[] = {
        {"no packets for 10 s", kH264, 9.0, 12.0},
        {"play range of 0.5 s", "a=range:npt=0-0.5\r\n" + kH264, 5.0, 8.0},
    };
    for (const LoopEndCase &c : cases) {
        SCOPED_TRACE(c.name);
        // PLAY is answered without any RTP behind it, so the packet count gives the gap check
        // nothing to see in either case.
        ScriptedRtspPeer peer(
            {answer(ok()), answer(ok("", sdp(c.media))), answer(setupOk(0)), answer(ok()), answer(ok())});
        RecordingFrames frames;
        LiveSession session(&frames);
        ASSERT_EQ(0, session.Start(settingsFor(peer)));
        auto t = std::chrono::steady_clock::now();
        int code = -1;
        // Start has already succeeded, so the end shows up through Status alone. The 15 s guard
        // turns a session that never ends into a failed check rather than a hang.
        while (session.Status(&code) != 4 && since(t) < 15)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double took = since(t);
        EXPECT_EQ(kLiveExitEnded, code);
        EXPECT_GE(took, c.minSeconds);
        EXPECT_LT(took, c.maxSeconds);
        // Checked before the owner's Shutdown, so the code must have come from the loop's own
        // ending.
        EXPECT_EQ(kLiveExitEnded, frames.stopped);
        // The owner's later stop keeps the recorded code and releases the rest once.
        session.Shutdown(0);
        EXPECT_EQ(4, session.Status(&code));
        EXPECT_EQ(kLiveExitEnded, code);
        EXPECT_EQ(1, frames.stopCalls);
        // (Interleaved receiver reports may come before it on the connection.)
        EXPECT_NE(std::string::npos, peer.requests().back().find("TEARDOWN "));
    }
}

// There is nothing to assert: the test passes when both calls return, covering a stop before any
// Start and a repeated stop.
TEST(LiveSession, ShutdownWithNothingStartedIsHarmless)
{
    RecordingFrames frames;
    LiveSession session(&frames);
    session.Shutdown(0);
    session.Shutdown(0);
}

struct ParamCase {
    const char *name;
    const char *text;
    std::string expected;
};

TEST(LiveSessionParameters, SpropSetsAndHexConfig)
{
    const std::string sc("\0\0\0\1", 4);
    // At most two sets are used, so the third-set case expects the same bytes as the two-set case.
    const ParamCase sprop[] = {
        {"two sets", "Z0IAHpWoKA9k,aM48gA==", sc + kSps + sc + kPps},
        {"one set", "Z0IAHpWoKA9k", sc + kSps},
        {"third set ignored", "Z0IAHpWoKA9k,aM48gA==,aM48gA==", sc + kSps + sc + kPps},
        {"empty", "", ""},
    };
    for (const ParamCase &c : sprop)
        EXPECT_EQ(c.expected, H264PrefixFromSprop(c.text)) << c.name;
    EXPECT_EQ("", H264PrefixFromSprop(nullptr));
    // Digits are consumed in pairs. "12zz34" gives 0x12 and stops at zz, so 34 is not reached;
    // "123" gives 0x12 and leaves the lone 3 out.
    const ParamCase config[] = {
        {"hex", "000001B0F5", std::string("\x00\x00\x01\xB0\xF5", 5)},
        {"upper and lower", "aBcD", "\xAB\xCD"},
        {"stops at a bad pair", "12zz34", "\x12"},
        {"odd digit dropped", "123", "\x12"},
    };
    for (const ParamCase &c : config)
        EXPECT_EQ(c.expected, Mpeg4ConfigFromHex(c.text)) << c.name;
}

}  // namespace
