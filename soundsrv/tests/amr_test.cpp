// The AMR-NB adapter against opencore-amr's own calls, and its bit table
// against the tables inside the static library.
#include "amr.h"
#include "codec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The library's internal tables (no header declares them): storage-format
// bit order, parameter widths, first-subframe parameter counts, bits per mode.
extern "C" const int16_t *const reorderBits[];
extern "C" const int16_t *const bitno[];
extern "C" const int16_t prmnofsf[];
extern "C" const int16_t numOfBits[];

namespace {

std::vector<int16_t> speechLike(int frames, int seed)
{
    std::vector<int16_t> v(frames * 160);
    for (size_t i = 0; i < v.size(); i++) {
        double t = i / 8000.0;
        double env = 0.3 + 0.7 * std::fabs(std::sin(2 * M_PI * (1.5 + seed) * t));
        v[i] = (int16_t)(6000 * env *
                         (std::sin(2 * M_PI * (300 + 40 * seed) * t) + 0.5 * std::sin(2 * M_PI * 1700 * t)));
    }
    return v;
}

audio_stream openAmr(uint8_t mode)
{
    audio_stream s;
    memset(&s, 0, sizeof s);
    s.codec = CODEC_AMR;
    s.enc_mode = s.dec_mode = mode;
    EXPECT_EQ(codec_open(&s), 0);
    return s;
}

std::vector<int16_t> ehf() { return std::vector<int16_t>(160, 8); }

// What a fresh opencore encoder makes of `pcm` in `mode`, frame by frame.
std::string directEncode(int mode, const std::vector<int16_t> &pcm)
{
    void *enc = Encoder_Interface_init(0);
    std::string out;
    for (size_t f = 0; f + 160 <= pcm.size(); f += 160) {
        uint8_t buf[64];
        int16_t in[160];  // the encoder filters its input in place
        memcpy(in, pcm.data() + f, sizeof in);
        int n = Encoder_Interface_Encode(enc, (Mode)mode, in, buf, 0);
        out.append((const char *)buf, n);
    }
    Encoder_Interface_exit(enc);
    return out;
}

std::string adapterEncode(audio_stream *s, const std::vector<int16_t> &pcm)
{
    std::vector<uint8_t> out(ENC_PART_BYTES * 8), part(ENC_PART_BYTES);
    uint32_t dur;
    int n = encode(s, out.data(), (const uint8_t *)pcm.data(), (int)pcm.size() * 2, part.data(), &dur);
    EXPECT_EQ(dur, pcm.size() / 160 * 20000);
    return std::string((const char *)out.data(), n > 0 ? n : 0);
}

}  // namespace

TEST(AmrTables, FirstSubframeBitsAndSizesMatchTheLibrary)
{
    for (int mode = 0; mode < 8; mode++) {
        EXPECT_EQ(amr_speech_bits(mode), numOfBits[mode]) << mode;
        EXPECT_EQ(amr_payload_bytes(mode), (numOfBits[mode] + 7) / 8) << mode;
        int first = 0;
        for (int p = 0; p < prmnofsf[mode]; p++)
            first += bitno[mode][p];
        std::vector<uint8_t> mask(32, 0);
        for (int i = 0; i < numOfBits[mode]; i++)
            if (reorderBits[mode][i] < first)
                mask[i / 8] |= (uint8_t)(0x80 >> (i % 8));
        for (int i = 0; i < amr_payload_bytes(mode); i++)
            EXPECT_EQ(amr_first_subframe_mask(mode)[i], mask[i]) << "mode " << mode << " byte " << i;
    }
    EXPECT_EQ(amr_payload_bytes(8), 5);
    for (int ft = 9; ft < 16; ft++)
        EXPECT_EQ(amr_payload_bytes(ft), 0) << ft;
}

// Outbound frames are opencore's, in every mode; after the encoder homing
// frame the encoder is home again, so what follows is what a fresh encoder
// makes of it.
TEST(AmrEncode, FramesEqualOpencoreAndHomingResetsTheEncoder)
{
    const int sizes[8] = {13, 14, 16, 18, 20, 21, 27, 32};
    std::vector<int16_t> a = speechLike(25, 1), b = speechLike(25, 2);
    for (int mode = 0; mode < 8; mode++) {
        audio_stream s = openAmr((uint8_t)mode);
        std::string got = adapterEncode(&s, a);
        ASSERT_EQ(got.size(), (size_t)25 * sizes[mode]) << mode;
        EXPECT_EQ(got, directEncode(mode, a)) << mode;
        EXPECT_EQ((uint8_t)got[0], (uint8_t)(mode << 3 | 0x04)) << mode;
        adapterEncode(&s, ehf());
        EXPECT_EQ(adapterEncode(&s, b), directEncode(mode, b)) << "after homing, mode " << mode;
        codec_close(&s);
    }
}

// One table of inbound sequences, each against what opencore's decoder makes
// of the same frames called directly (with the homing rules applied by hand
// where they matter).
TEST(AmrDecode, InboundCasesMatchOpencore)
{
    std::vector<int16_t> speech = speechLike(6, 3);
    std::string s122 = directEncode(AMR_MR122, speech), s475 = directEncode(AMR_MR475, speech);
    std::string dhf122 = directEncode(AMR_MR122, ehf()), dhf475 = directEncode(AMR_MR475, ehf());
    auto frame = [](const std::string &s, int size, int k) { return s.substr(k * size, size); };
    std::string f0 = frame(s122, 32, 0), f1 = frame(s122, 32, 1), f2 = frame(s122, 32, 2);
    std::string noData(1, (char)0x7C);
    // Direct decode of frames, bfi per frame.
    auto direct = [](const std::vector<std::pair<std::string, int>> &frames) {
        void *dec = Decoder_Interface_init();
        std::vector<int16_t> out;
        for (const auto &f : frames) {
            int16_t pcm[160];
            Decoder_Interface_Decode(dec, (const uint8_t *)f.first.data(), pcm, f.second);
            out.insert(out.end(), pcm, pcm + 160);
        }
        Decoder_Interface_exit(dec);
        return out;
    };
    std::string q0 = f1;
    q0[0] = (char)(q0[0] & ~0x04);
    std::string dhfSecondHalfChanged = dhf122;
    dhfSecondHalfChanged[31] = (char)(dhfSecondHalfChanged[31] ^ 0x10);  // a bit of the last subframe only
    std::vector<int16_t> eights(160, 8);
    std::string misfit = dhf122;
    misfit.replace(1, dhf475.size() - 1, dhf475.substr(1));
    auto cat = [](std::vector<int16_t> a, const std::vector<int16_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char *what;
        std::vector<std::string> packets;
        std::vector<int16_t> want;
    };
    const Case cases[] = {
        {"speech", {f0 + f1 + f2}, direct({{f0, 0}, {f1, 0}, {f2, 0}})},
        {"a frame split over two packets decodes once, whole",
         {f0 + f1.substr(0, 5), f1.substr(5) + f2},
         direct({{f0, 0}, {f1, 0}, {f2, 0}})},
        {"split at its header byte", {f0.substr(0, 1), f0.substr(1)}, direct({{f0, 0}})},
        {"Q=0 is a bad frame", {f0 + q0 + f2}, direct({{f0, 0}, {q0, 1}, {f2, 0}})},
        {"one-byte no-data frames", {f0 + noData + noData + f2}, direct({{f0, 0}, {noData, 0}, {noData, 0}, {f2, 0}})},
        {"frame types 9 to 14 are no data",
         {f0 + "\x4C" + "\x54" + "\x74" + f2},
         direct({{f0, 0}, {noData, 0}, {noData, 0}, {noData, 0}, {f2, 0}})},
        // At open the decoder counts as homed: a first homing frame gives 8s.
        {"homing frame first", {dhf122 + f0}, cat(eights, direct({{f0, 0}}))},
        {"two homing frames give 8s",
         {f0 + dhf122 + dhf122 + f1},
         cat(direct({{f0, 0}, {dhf122, 0}}), cat(eights, direct({{f1, 0}})))},
        {"homing frame resets: what follows decodes as from fresh",
         {f0 + f1 + dhf122 + f2},
         cat(direct({{f0, 0}, {f1, 0}, {dhf122, 0}}), direct({{f2, 0}}))},
        {"after homing only the first subframe is tested",
         {f0 + dhf122 + dhfSecondHalfChanged + f1},
         cat(direct({{f0, 0}, {dhf122, 0}}), cat(eights, direct({{f1, 0}})))},
        {"homing frames of any mode, whatever the stream's mode",
         {dhf475 + dhf475 + dhf122},
         cat(cat(eights, eights), eights)},
        // The 4.75 homing payload under a 12.2 header is no homing frame.
        {"each mode has its own homing frame", {f0 + misfit + f1}, direct({{f0, 0}, {misfit, 0}, {f1, 0}})},
    };
    for (const Case &c : cases) {
        audio_stream s = openAmr(AMR_MR122);
        std::vector<uint8_t> pcm(PCM_BUF_BYTES * 4), part(DEC_PART_BYTES);
        int got = 0;
        for (const std::string &p : c.packets)
            got += decode(pcm.data() + got, (const uint8_t *)p.data(), (int)p.size(), &s, part.data());
        ASSERT_EQ(got, (int)c.want.size() * 2) << c.what;
        std::vector<int16_t> out(c.want.size());
        memcpy(out.data(), pcm.data(), got);
        EXPECT_EQ(out, c.want) << c.what;
        codec_close(&s);
    }
}
