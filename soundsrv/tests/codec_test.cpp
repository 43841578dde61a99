// The frame adapters: partial frames kept between calls, durations, and the
// bound on how much payload may be decoded into the room left.
#include "codec.h"
#include "g711.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

audio_stream slotOf(uint8_t codec)
{
    audio_stream s;
    memset(&s, 0, sizeof s);
    s.codec = s.enc_mode = s.dec_mode = codec;
    return s;
}

std::vector<int16_t> ramp(int n)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; i++)
        v[i] = (int16_t)(i * 97 - 9000);
    return v;
}

}  // namespace

TEST(CodecAdapter, EncodeFramesAndDurations)
{
    struct Case {
        uint8_t codec;
        int in_bytes;
        int out_bytes;
        uint32_t usec;
    };
    const Case cases[] = {
        {CODEC_PCMA, 320, 160, 20000},    {CODEC_PCMU, 640, 320, 40000},
        {CODEC_PCMA, 200, 0, 0},  // frame still filling
        {CODEC_G726_16, 320, 40, 20000},  {CODEC_G726_24, 320, 60, 20000},
        {CODEC_G726_32, 640, 160, 40000}, {CODEC_G726_40, 320, 100, 20000},
        {CODEC_G726_32, 319, 0, 0},       {CODEC_RAW, 320, 320, 20000},  // 125 us per sample
        {CODEC_RAW, 6, 6, 375},
    };
    for (const Case &c : cases) {
        audio_stream s = slotOf(c.codec);
        std::vector<int16_t> pcm = ramp((c.in_bytes + 1) / 2);  // an odd byte count reads into the last sample
        std::vector<uint8_t> out(ENC_PART_BYTES), part(ENC_PART_BYTES);
        uint32_t dur = 99;
        int n = encode(&s, out.data(), (const uint8_t *)pcm.data(), c.in_bytes, part.data(), &dur);
        EXPECT_EQ(n, c.out_bytes) << (int)c.codec << " " << c.in_bytes;
        EXPECT_EQ(dur, c.usec) << (int)c.codec << " " << c.in_bytes;
        if (c.codec == CODEC_PCMA && n > 0) {
            EXPECT_EQ(out[5], alaw_encode(pcm[5]));
        }
    }
}

TEST(CodecAdapter, EncoderKeepsPartialFrameAcrossCalls)
{
    audio_stream s = slotOf(CODEC_PCMU);
    std::vector<int16_t> pcm = ramp(320);
    std::vector<uint8_t> out(ENC_PART_BYTES), part(ENC_PART_BYTES);
    uint32_t dur;
    const uint8_t *bytes = (const uint8_t *)pcm.data();
    EXPECT_EQ(encode(&s, out.data(), bytes, 100, part.data(), &dur), 0);
    EXPECT_EQ(s.enc_fill, 100);
    EXPECT_EQ(encode(&s, out.data(), bytes + 100, 400, part.data(), &dur), 160);
    EXPECT_EQ(s.enc_fill, 180);
    for (int i = 0; i < 160; i++)
        ASSERT_EQ(out[i], ulaw_encode(pcm[i])) << i;
}

TEST(CodecAdapter, G711DecodeWaitsForAWholeFrame)
{
    audio_stream s = slotOf(CODEC_PCMA);
    std::vector<uint8_t> in(160);
    for (int i = 0; i < 160; i++)
        in[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> pcm(PCM_BUF_BYTES), part(DEC_PART_BYTES);
    EXPECT_EQ(decode(pcm.data(), in.data(), 100, &s, part.data()), 0);
    EXPECT_EQ(decode(pcm.data(), in.data() + 100, 60, &s, part.data()), 320);
    int16_t got[160];
    memcpy(got, pcm.data(), sizeof got);
    for (int i = 0; i < 160; i++)
        ASSERT_EQ(got[i], alaw_decode(in[i])) << i;
}

// A 50-byte packet at 16 kbit/s holds one 40-byte block: it decodes, and the
// 10 bytes left wait for the next packet, which completes the second block.
TEST(CodecAdapter, G726DecodeKeepsPartialBlock)
{
    audio_stream s = slotOf(CODEC_G726_16);
    ASSERT_EQ(codec_open(&s), 0);
    audio_stream whole = slotOf(CODEC_G726_16);
    ASSERT_EQ(codec_open(&whole), 0);
    std::vector<uint8_t> in(80);
    for (int i = 0; i < 80; i++)
        in[i] = (uint8_t)(i * 37 + 5);
    std::vector<uint8_t> pcm(PCM_BUF_BYTES), ref(PCM_BUF_BYTES), part(DEC_PART_BYTES), part2(DEC_PART_BYTES);
    EXPECT_EQ(decode(pcm.data(), in.data(), 50, &s, part.data()), 320);
    EXPECT_EQ(s.dec_fill, 10);
    EXPECT_EQ(decode(pcm.data() + 320, in.data() + 50, 30, &s, part.data()), 320);
    EXPECT_EQ(s.dec_fill, 0);
    ASSERT_EQ(decode(ref.data(), in.data(), 80, &whole, part2.data()), 640);
    EXPECT_EQ(memcmp(pcm.data(), ref.data(), 640), 0);
}

// Whatever the limit allows decodes into at most `room` bytes, and one byte
// more would not fit.
TEST(CodecAdapter, DecodeLimitNeverOverflowsTheRoom)
{
    for (uint8_t codec : {CODEC_PCMA, CODEC_PCMU, CODEC_G726_16, CODEC_G726_40, CODEC_RAW}) {
        int coded = codec_find(codec, codec)->coded_frame;
        for (int fill : {0, 1, coded - 1}) {
            for (int room : {PCM_BUF_BYTES, PCM_BUF_BYTES - 160, 320, 319}) {
                if (codec == CODEC_RAW && fill != 0)
                    continue;
                audio_stream s = slotOf(codec);
                std::vector<uint8_t> in(4096, 0x33), pcm(8192), part(DEC_PART_BYTES);
                s.dec_fill = fill;
                int limit = decode_input_limit(&s, part.data(), room);
                int got = decode(pcm.data(), in.data(), limit, &s, part.data());
                EXPECT_LE(got, room) << (int)codec << " fill " << fill << " room " << room;
                audio_stream t = slotOf(codec);
                t.dec_fill = fill;
                EXPECT_GT(decode(pcm.data(), in.data(), limit + 1, &t, part.data()), room)
                    << (int)codec << " fill " << fill << " room " << room;
            }
        }
    }
}

// The request's fields choose the coder, first match first; each coder is
// found again by its codec byte and mode, so the dispatch runs the same one.
TEST(CodecList, RequestsChooseTheirCoderAndDispatchFindsIt)
{
    struct Case {
        const char *name, *subtype;
        uint8_t codec, mode;
        bool built;
    };
    const Case cases[] = {
        {"G711", "PCMA", CODEC_PCMA, CODEC_PCMA, true},
        {"G711", "PCMU", CODEC_PCMU, CODEC_PCMU, true},
        {"G711", "", CODEC_PCMU, CODEC_PCMU, true},
        {"G726", "G726-40", CODEC_G726_40, CODEC_G726_40, true},
        {"G726", "G726-24", CODEC_G726_24, CODEC_G726_24, true},
        {"G726", "G726-16", CODEC_G726_16, CODEC_G726_16, true},
        {"G726", "G726-32", CODEC_G726_32, CODEC_G726_32, true},
        {"G726", "", CODEC_G726_32, CODEC_G726_32, true},
        {"AMR", "AMR-MR475", CODEC_AMR, AMR_MR475, true},
        {"AMR", "AMR-MR102", CODEC_AMR, AMR_MR102, true},
        {"AMR", "AMR-MR122", CODEC_AMR, AMR_MR122, true},
        {"AMR", "", CODEC_AMR, AMR_MR122, true},
        {"MP3", "", CODEC_MP3, CODEC_MP3, true},
        {"RAW", "", CODEC_RAW, CODEC_RAW, true},
        {"PCM", "PCMA", CODEC_RAW, CODEC_RAW, true},
        {"", "", CODEC_RAW, CODEC_RAW, true},
    };
    for (const Case &c : cases) {
        const codec_desc *d = codec_choose(c.name, c.subtype);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->codec, c.codec) << c.name << "/" << c.subtype;
        EXPECT_EQ(d->mode, c.mode) << c.name << "/" << c.subtype;
        EXPECT_EQ(codec_find(d->codec, d->mode), d) << c.name << "/" << c.subtype;
        audio_stream s = slotOf(d->codec);
        s.enc_mode = s.dec_mode = d->mode;
        EXPECT_EQ(codec_open(&s) == 0, c.built) << c.name << "/" << c.subtype;
        codec_close(&s);
    }
    for (size_t i = 0; i < codec_count; i++)
        EXPECT_EQ(codec_find(codec_list[i]->codec, codec_list[i]->mode), codec_list[i])
            << "two coders share codec " << (int)codec_list[i]->codec << " mode " << (int)codec_list[i]->mode;
}

// AMR frames run from one byte (no data, 320 PCM bytes) to 32: whatever the
// limit lets in decodes within the room, and a 12.2 stream still gets whole
// frames through it.
TEST(CodecAdapter, AmrDecodeLimitHoldsForOneByteFrames)
{
    const std::string noData(64, (char)0x7C);
    std::string mr122;
    for (int k = 0; k < 40; k++) {
        mr122 += (char)0x3C;
        mr122 += std::string(31, (char)(k * 11));
    }
    const std::string *streams[] = {&noData, &mr122};
    for (const std::string *stream : streams) {
        for (int room : {PCM_BUF_BYTES - 160, 640, 320, 319, 0}) {
            for (int lead : {0, 1, 5}) {  // bytes of a frame already in the partial buffer
                audio_stream s = slotOf(CODEC_AMR);
                s.enc_mode = s.dec_mode = AMR_MR122;
                ASSERT_EQ(codec_open(&s), 0);
                std::vector<uint8_t> pcm(PCM_BUF_BYTES * 40), part(DEC_PART_BYTES);
                const uint8_t *in = (const uint8_t *)stream->data();
                int used = stream == &noData ? 0 : lead;
                if (used) {
                    ASSERT_EQ(decode(pcm.data(), in, used, &s, part.data()), 0);
                }
                int limit = decode_input_limit(&s, part.data(), room);
                int got = decode(pcm.data(), in + used, limit, &s, part.data());
                EXPECT_LE(got, room) << "room " << room << " lead " << lead;
                EXPECT_GE(limit, 0);
                // A 12.2 frame goes through whenever one fits.
                if (stream == &mr122 && room >= 320) {
                    EXPECT_GT(got + decode(pcm.data(), in + used + limit,
                                           decode_input_limit(&s, part.data(), room - got), &s, part.data()),
                              0)
                        << "room " << room << " lead " << lead;
                }
                codec_close(&s);
            }
        }
    }
}

// LAME holds back its first frame: with 320 bytes per microphone frame the
// first MP3 bytes come out of the 8th call, then one 72-ms frame for every
// 1152 bytes of input.
TEST(CodecAdapter, Mp3FirstFrameOnTheEighthMicrophoneFrame)
{
    audio_stream s = slotOf(CODEC_MP3);
    ASSERT_EQ(codec_open(&s), 0);
    std::vector<int16_t> pcm = ramp(160 * 40);
    std::vector<uint8_t> out(ENC_PART_BYTES), part(ENC_PART_BYTES);
    std::vector<int> calls;
    for (int k = 0; k < 40; k++) {
        uint32_t dur = 0;
        int n = encode(&s, out.data(), (const uint8_t *)(pcm.data() + k * 160), 320, part.data(), &dur);
        ASSERT_GE(n, 0);
        if (n > 0) {
            calls.push_back(k + 1);
            EXPECT_EQ(dur, 72000u);
            EXPECT_EQ(out[0], 0xFF);  // frame sync
        }
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], 8);
    EXPECT_EQ(calls.size(), 40u * 320 / 1152 - 1);
    // Inbound MP3 is read and not played.
    std::vector<uint8_t> pcmOut(PCM_BUF_BYTES), dpart(DEC_PART_BYTES);
    EXPECT_EQ(decode(pcmOut.data(), out.data(), 300, &s, dpart.data()), 0);
    EXPECT_FALSE(codec_plays_inbound(&s));
    codec_close(&s);
    EXPECT_EQ(s.coder.mp3, nullptr);
}

// Random inbound bytes, in every coder, in chunks as the loop reads them
// (never more than the limit allows): nothing is written past the room, and
// the partial frame never outgrows its buffer.
TEST(CodecAdapter, RandomInboundBytesStayWithinTheRoom)
{
    std::mt19937 rng(17);
    for (size_t k = 0; k < codec_count; k++) {
        const codec_desc *d = codec_list[k];
        audio_stream s = slotOf(d->codec);
        s.enc_mode = s.dec_mode = d->mode;
        ASSERT_EQ(codec_open(&s), 0) << d->line;
        const uint8_t guard = 0xA5;
        std::vector<uint8_t> pcm(PCM_BUF_BYTES + 64, guard), part(DEC_PART_BYTES + 64, guard);
        std::vector<uint8_t> in(INBOUND_CHUNK_BYTES);
        int len = 0;
        for (int round = 0; round < 300; round++) {
            for (uint8_t &b : in)
                b = (uint8_t)rng();
            int limit = decode_input_limit(&s, part.data(), PCM_BUF_BYTES - len);
            int n = std::min<int>(limit, 1 + (int)(rng() % INBOUND_CHUNK_BYTES));
            int got = decode(pcm.data() + len, in.data(), n, &s, part.data());
            ASSERT_GE(got, 0);
            ASSERT_LE(len + got, PCM_BUF_BYTES) << d->line << " round " << round;
            ASSERT_LT(s.dec_fill, DEC_PART_BYTES);
            len += got;
            if (rng() % 2)
                len = std::max(0, len - 160 * (int)(rng() % 8));  // played
        }
        for (int i = 0; i < 64; i++) {
            ASSERT_EQ(pcm[PCM_BUF_BYTES + i], guard) << d->line;
            ASSERT_EQ(part[DEC_PART_BYTES + i], guard) << d->line;
        }
        codec_close(&s);
    }
}
