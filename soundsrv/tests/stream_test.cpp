// Inbound packets on a real pipe: sequence checks, the bounded decode, and
// the mixer over the slots' PCM buffers.
#include "codec.h"
#include "control.h"
#include "g711.h"
#include "playback.h"
#include "stream_io.h"

#include "mono_time.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Slot 0 reads from one end of a real pipe while the test holds the other as the client. send()
// queues framed packets and drain() takes them out through rx_inbound_data, all on one thread, so
// a test first writes and then reads.
class Inbound : public ::testing::Test {
protected:
    soundsrv_state st;
    int wfd = -1;
    audio_stream *s = &st.streams[0];

    void SetUp() override
    {
        soundsrv_state_init(&st);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        // Nothing reads while a test is still sending, so a full pipe would block write() for
        // good; the larger size leaves room for all packets of a test.
        fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
        // With the wait flag set, the first packet may carry any number: the tests start at 10, at
        // 1 and at 0xFFFFFFFE. Accepting it clears the flag.
        s->flags = STREAM_IN_USE | STREAM_WAIT_FIRST_INBOUND;
        s->in_fd = p[0];
        // Raw payloads pass through undecoded, so the tests can compare bytes kept with bytes
        // sent.
        s->codec = s->enc_mode = s->dec_mode = CODEC_RAW;
        wfd = p[1];
    }
    void TearDown() override
    {
        close(s->in_fd);
        close(wfd);
    }
    // Header and payload go out in a single write, so the reader finds the packet complete.
    // UnfinishedPacketsNeverBlock writes to the pipe itself to get partial ones.
    void send(uint32_t seq, const std::vector<uint8_t> &payload)
    {
        audio_frame_hdr h = {1, 2, seq, (uint32_t)payload.size()};
        std::vector<uint8_t> buf(sizeof h + payload.size());
        memcpy(buf.data(), &h, sizeof h);
        if (!payload.empty())
            memcpy(buf.data() + sizeof h, payload.data(), payload.size());
        ASSERT_EQ(write(wfd, buf.data(), buf.size()), (ssize_t)buf.size());
    }
    // Reads everything that is there, as the ticks would; returns the bytes kept.
    std::vector<uint8_t> drain()
    {
        std::vector<uint8_t> got;
        uint8_t buf[INBOUND_CHUNK_BYTES];
        for (;;) {
            int n = 0;
            int rc = rx_inbound_data(&st, s, buf, &n, INBOUND_CHUNK_BYTES);
            if (rc != IO_OK)
                return got;
            got.insert(got.end(), buf, buf + n);
            // Moving expected_seq on is the caller's part, and only once the whole packet is
            // taken: a 3000-byte packet comes in two chunks, and its number counts as done after
            // the second.
            if (s->pending == 0)
                s->expected_seq = s->packet_seq + 1;
        }
    }
};

std::vector<uint8_t> bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

TEST_F(Inbound, NewerPacketResynchronisesOlderAndDuplicatesAreDropped)
{
    // After 13 the expected number is 14, so the second 13 and the late 12 are both behind it.
    // Their payloads must still be read and discarded, or the next header would be read from the
    // wrong place.
    send(10, bytes(4, 1));
    send(11, bytes(4, 2));
    send(13, bytes(4, 3));     // 12 was lost: accepted
    send(13, bytes(4, 4));     // duplicate
    send(12, bytes(4, 5));     // late
    send(14, bytes(3000, 6));  // spans two chunks
    send(14, bytes(3000, 7));  // duplicate spanning two chunks
    send(15, bytes(2, 8));
    std::vector<uint8_t> got = drain();
    std::vector<uint8_t> want;
    for (uint8_t v : {1, 2, 3})
        want.insert(want.end(), 4, v);
    want.insert(want.end(), 3000, 6);
    want.insert(want.end(), 2, 8);
    EXPECT_EQ(got, want);
    // Six packets are accepted, yet the stream is counted as playing once.
    EXPECT_EQ(st.playing_streams, 1);
    EXPECT_TRUE(st.flags & AUDIO_FLAG_PLAYBACK_ACTIVE);
    EXPECT_FALSE(s->flags & STREAM_WAIT_FIRST_INBOUND);
}

TEST_F(Inbound, SequenceNumbersWrap)
{
    send(0xFFFFFFFEu, bytes(2, 1));
    send(0xFFFFFFFFu, bytes(2, 2));
    send(0, bytes(2, 3));
    // After 0 the expected number is 1. 0xFFFFFFFF is larger as a plain unsigned value but two
    // behind modulo 2^32, so it has to be dropped.
    send(0xFFFFFFFFu, bytes(2, 4));  // older than 0 after the wrap
    EXPECT_EQ(drain(), (std::vector<uint8_t>{1, 1, 2, 2, 3, 3}));
}

TEST_F(Inbound, ClosedClientIsEndOfStream)
{
    send(1, bytes(2, 1));
    close(wfd);
    // TearDown closes wfd again, so it needs a live descriptor; this one keeps the pipe without a
    // writer.
    wfd = open("/dev/null", O_WRONLY);
    uint8_t buf[INBOUND_CHUNK_BYTES];
    int n = 0;
    // Data written before the close is still delivered; the end of the stream shows only on the
    // next read.
    EXPECT_EQ(rx_inbound_data(&st, s, buf, &n, INBOUND_CHUNK_BYTES), IO_OK);
    EXPECT_EQ(rx_inbound_data(&st, s, buf, &n, INBOUND_CHUNK_BYTES), IO_CLOSED);
}

// With the client still connected, a header whose payload has not come yet
// waits for a later tick, and a header cut short ends the stream: neither may
// block the daemon's one thread in a read (an alarm fails the test if one does).
TEST_F(Inbound, UnfinishedPacketsNeverBlock)
{
    alarm(60);
    uint8_t buf[INBOUND_CHUNK_BYTES];
    int n = -1;
    audio_frame_hdr h = {1, 2, 7, 4};
    ASSERT_EQ(write(wfd, &h, sizeof h), (ssize_t)sizeof h);
    EXPECT_EQ(rx_inbound_data(&st, s, buf, &n, INBOUND_CHUNK_BYTES), IO_AGAIN);
    // The header is already consumed, and pending records the 4 bytes owed. Without it the next
    // call would take "abcd" for the start of a header.
    EXPECT_EQ(s->pending, 4u);
    ASSERT_EQ(write(wfd, "abcd", 4), 4);
    EXPECT_EQ(rx_inbound_data(&st, s, buf, &n, INBOUND_CHUNK_BYTES), IO_OK);
    EXPECT_EQ(std::string((const char *)buf, n), "abcd");

    ASSERT_EQ(write(wfd, &h, 8), 8);  // half a header
    EXPECT_EQ(rx_inbound_data(&st, s, buf, &n, INBOUND_CHUNK_BYTES), IO_CLOSED);
    // A pending alarm would otherwise go off during a later test in the same process.
    alarm(0);
}

// A large G.711 packet is decoded a part at a time without ever passing the
// end of the PCM buffer; the rest waits in the FIFO for later ticks.
TEST_F(Inbound, LargeG711PacketIsDecodedInPartsThatFit)
{
    s->codec = s->enc_mode = s->dec_mode = CODEC_PCMA;
    std::vector<uint8_t> payload(2000);
    // 13 is odd, so the payload runs through all 256 A-law codes before it repeats.
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = (uint8_t)(i * 13);
    send(1, payload);
    std::vector<int16_t> played;
    // The tick == 0 case enters the loop before anything has been read, and the limit of 40 ends
    // it if decoding stalls.
    for (int tick = 0; tick < 40 && (s->pending || s->pcm_len || tick == 0); tick++) {
        inbound_read(&st);
        ASSERT_LE(s->pcm_offset + s->pcm_len, PCM_BUF_BYTES);
        // Play one tick's worth.
        int take = s->pcm_len < TICK_BYTES ? s->pcm_len : TICK_BYTES;
        const int16_t *p = (const int16_t *)(st.stream_pcm[0] + s->pcm_offset);
        played.insert(played.end(), p, p + take / 2);
        // The consumed part is skipped by moving the offset, not the data, which is why the check
        // above adds offset and length.
        s->pcm_offset += take;
        s->pcm_len -= take;
    }
    ASSERT_TRUE(s->flags & STREAM_IN_USE);
    // 2000 bytes are 12 frames of 160 codes plus 80, and each code gives one sample: 12 * 160 =
    // 1920.
    ASSERT_EQ(played.size(), 1920u);  // 12 whole frames; 80 bytes wait for more
    for (size_t i = 0; i < played.size(); i++)
        ASSERT_EQ(played[i], alaw_decode(payload[i])) << i;
    EXPECT_EQ(s->dec_fill, 80);
}

TEST(MonoClock, MonotonicTimevalAndNullIsAnError)
{
    timespec before, after;
    timeval tv;
    clock_gettime(CLOCK_MONOTONIC, &before);
    ASSERT_EQ(mono_gettimeofday(&tv, nullptr), 0);
    clock_gettime(CLOCK_MONOTONIC, &after);
    double t = tv.tv_sec + tv.tv_usec / 1e6;
    // The timeval holds whole microseconds, so truncation can put it up to 1 us before the first
    // reading; it cannot put it after the second.
    EXPECT_GE(t, before.tv_sec + before.tv_nsec / 1e9 - 1e-6);
    EXPECT_LE(t, after.tv_sec + after.tv_nsec / 1e9);
    EXPECT_LT(tv.tv_usec, 1000000);
    EXPECT_EQ(mono_gettimeofday(nullptr, nullptr), -1);
}

class Mix : public ::testing::Test {
protected:
    soundsrv_state st;
    audio_stream *streams = st.streams;
    void SetUp() override { soundsrv_state_init(&st); }
    // Places PCM straight into a slot's buffer. It leaves playing_streams alone, so each test sets
    // the count itself before mixing.
    void playing(int i, const std::vector<int16_t> &pcm)
    {
        streams[i].flags = STREAM_IN_USE | STREAM_PLAYING;
        memcpy(st.stream_pcm[i], pcm.data(), pcm.size() * 2);
        streams[i].pcm_offset = 0;
        streams[i].pcm_len = (int32_t)pcm.size() * 2;
    }
    std::vector<int16_t> mixed(int bytes)
    {
        const int16_t *m = st.mix_buf;
        return std::vector<int16_t>(m, m + bytes / 2);
    }
};

TEST_F(Mix, SingleStreamAtFullLevel)
{
    playing(2, std::vector<int16_t>(200, -12345));
    st.playing_streams = 1;
    int budget = 5;
    int n = playback_mix(&st, &budget);
    EXPECT_EQ(n, 320);
    // The budget rises by one per 160 bytes mixed: 320 bytes take it from 5 to 7, and 80 of the
    // stream's 400 bytes remain.
    EXPECT_EQ(budget, 7);
    EXPECT_EQ(mixed(n), std::vector<int16_t>(160, -12345));
    EXPECT_EQ(streams[2].pcm_len, 80);
    EXPECT_EQ(streams[2].pcm_offset, 320);
}

TEST_F(Mix, LateStreamIsPaddedWithMinusOneAndBothAtHalfLevel)
{
    playing(0, std::vector<int16_t>(160, 1001));
    playing(1, std::vector<int16_t>(30, 30001));
    st.playing_streams = 2;
    int budget = 0;
    int n = playback_mix(&st, &budget);
    ASSERT_EQ(n, 160);
    EXPECT_EQ(budget, 1);
    // Halving truncates toward zero, so the -1 padding adds nothing: 1001 / 2 = 500. The first 30
    // samples also get 30001 / 2 = 15000.
    std::vector<int16_t> want(80, 500);  // 1001/2 + (-1)/2
    for (int i = 0; i < 30; i++)
        want[i] = 500 + 15000;
    EXPECT_EQ(mixed(n), want);
    EXPECT_EQ(streams[1].pcm_len, 0);
    EXPECT_EQ(streams[0].pcm_len, 160);
}

TEST_F(Mix, SumWrapsAroundLikeSixteenBitAddition)
{
    playing(0, std::vector<int16_t>(160, 32000));
    playing(1, std::vector<int16_t>(160, 32000));
    playing(3, std::vector<int16_t>(160, 32000));
    st.playing_streams = 3;
    int budget = 0;
    int n = playback_mix(&st, &budget);
    // Each stream is divided before the sum: 32000 / 3 = 10666, and three of them make 31998. The
    // idle slot 2 adds nothing.
    EXPECT_EQ(mixed(n), std::vector<int16_t>(160, (int16_t)(uint16_t)(3 * 10666)));
}

}  // namespace

namespace {

// The playback decision of one tick, with the loudspeaker on a pipe.
class Playback : public ::testing::Test {
protected:
    soundsrv_state st;
    int spk[2] = {-1, -1};
    int in[MAX_STREAMS][2];
    void SetUp() override
    {
        soundsrv_state_init(&st);
        ASSERT_EQ(pipe(spk), 0);
        // Lets speaker() return an empty vector when a tick wrote nothing, where a blocking read
        // would hang.
        fcntl(spk[0], F_SETFL, O_NONBLOCK);
        fcntl(spk[1], F_SETPIPE_SZ, 1 << 20);
        st.dsp_fd = spk[1];
        for (int i = 0; i < MAX_STREAMS; i++)
            ASSERT_EQ(pipe(in[i]), 0);  // writer held: no end of file
    }
    void TearDown() override
    {
        for (int i = 0; i < MAX_STREAMS; i++) {
            close(in[i][0]);
            close(in[i][1]);
        }
        close(spk[0]);
        close(spk[1]);
    }
    // Unlike the helper in Mix, this one also counts the stream and marks playback active. Zero
    // samples make a stream that is playing but has no audio yet.
    void playing(int i, int16_t value, int samples)
    {
        audio_stream &s = st.streams[i];
        s.flags = STREAM_IN_USE | STREAM_PLAYING;
        s.in_fd = in[i][0];
        s.codec = CODEC_RAW;
        std::vector<int16_t> pcm(samples, value);
        if (samples > 0)
            memcpy(st.stream_pcm[i], pcm.data(), samples * 2);
        s.pcm_len = samples * 2;
        st.playing_streams++;
        st.flags |= AUDIO_FLAG_PLAYBACK_ACTIVE;
    }
    // Empties the pipe, so each call returns only what was written since the last one.
    std::vector<int16_t> speaker()
    {
        std::vector<int16_t> v(65536);
        ssize_t n = read(spk[0], v.data(), v.size() * 2);
        v.resize(n > 0 ? n / 2 : 0);
        return v;
    }
};

TEST_F(Playback, NobodyPlaysSilenceKeepsTheBudgetAtTarget)
{
    playback_step(&st);  // 13 - 1, then three frames up to 15
    EXPECT_EQ(st.playback_budget, PLAYBACK_BUDGET_TARGET);
    EXPECT_EQ(speaker(), std::vector<int16_t>(3 * 160, 0));
    // The budget goes 15 - 1 + 1, so a single frame holds it at the target.
    playback_step(&st);
    EXPECT_EQ(speaker().size(), 160u);  // one stereo frame per tick from then on
}

TEST_F(Playback, LateStreamIsAwaitedWhileTheDeviceHoldsEnough)
{
    playing(0, 1000, 800);
    playing(1, 0, 0);  // no audio yet
    st.playback_budget = 15;
    struct Tick {
        int budget_after;
        size_t stereo_samples;
    };
    // Each tick takes one from the budget. The first two write nothing while stream 1 is awaited
    // (15 to 14 to 13); the third reaches 12, mixes without it and gains one back, ending at 13.
    const Tick ticks[] = {{14, 0}, {13, 0}, {13, 160}};
    for (const Tick &t : ticks) {
        playback_step(&st);
        EXPECT_EQ(st.playback_budget, t.budget_after);
        std::vector<int16_t> out = speaker();
        ASSERT_EQ(out.size(), t.stereo_samples);
        for (int16_t s : out)
            EXPECT_EQ(s, 1000 / 2 + (-1) / 2);
    }
}

}  // namespace
