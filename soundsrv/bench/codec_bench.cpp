// The coders against their peers on the same samples in the same run, CPU
// time per second of audio, best of several interleaved rounds:
//   G.711 A-law encode+decode against libavcodec's pcm_alaw (both given one
//     second per call, so neither pays a per-frame framework cost),
//   G.726 at each rate against spandsp,
//   the AMR and MP3 adapters against direct opencore-amr and LAME calls,
//   the VAD against opencore-amr's internal VAD option 1.
// Each line prints the ratio (ours / peer) and its target.
#include "bench_row.h"
#include "codec.h"
#include "g711.h"
#include "mp3.h"
#include "vad.h"

#include <opencore-amrnb/interf_enc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <spandsp/telephony.h>
#include <spandsp/g726.h>
int16_t vad1_init(void **st);
int16_t vad1(void *st, int16_t *in_buf, int *overflow);
void vad1_exit(void **st);
}

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const int kSeconds = 4;
const int kSamples = 8000 * kSeconds;
std::vector<int16_t> signal_;
volatile int sink;

double cpuNow()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Best of `rounds` interleaved runs of each contender, in CPU seconds;
// each run codes the signal `repeats` times.
void compare(const char *what, double target, const std::function<void()> &ours, const std::function<void()> &peer,
             int repeats = 1)
{
    double best[2] = {1e9, 1e9};
    for (int r = 0; r < 5; r++) {
        for (int k = 0; k < 2; k++) {
            double t0 = cpuNow();
            (k == 0 ? ours : peer)();
            best[k] = std::min(best[k], cpuNow() - t0);
        }
    }
    const double audio = (double)kSeconds * repeats;
    bench_row::ratio(what, best[0] / best[1], bench_row::at_most(target), "ours %.6f s, peer %.6f s per audio second",
                     best[0] / audio, best[1] / audio);
}

audio_stream slotOf(uint8_t codec, uint8_t mode)
{
    audio_stream s;
    memset(&s, 0, sizeof s);
    s.codec = codec;
    s.enc_mode = s.dec_mode = mode;
    codec_open(&s);
    return s;
}

// Runs the adapter's encode() over the signal, one 20-ms frame per call as
// the loop does.
void adapterEncode(uint8_t codec, uint8_t mode)
{
    audio_stream s = slotOf(codec, mode);
    static uint8_t out[ENC_PART_BYTES], part[ENC_PART_BYTES];
    uint32_t dur;
    int total = 0;
    for (int f = 0; f + 160 <= kSamples; f += 160)
        total += encode(&s, out, (const uint8_t *)(signal_.data() + f), 320, part, &dur);
    sink = total;
    codec_close(&s);
}

lame_t directLame()
{
    lame_t gf = lame_init();
    mp3_settings(gf);
    lame_init_params(gf);
    return gf;
}

}  // namespace

int main()
{
    for (int i = 0; i < kSamples; i++) {
        double t = i / 8000.0;
        signal_.push_back((int16_t)(6000 * std::fabs(std::sin(2 * M_PI * 2 * t)) *
                                    (std::sin(2 * M_PI * 440 * t) + 0.5 * std::sin(2 * M_PI * 1700 * t))));
    }

    // G.711: encode and decode one second per call.  A second costs some
    // microseconds: the signal is coded kG711Repeats times per run, so that
    // a run is long against the clock and the first touches of the tables.
    {
        const int kG711Repeats = 25;
        const AVCodec *enc = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
        const AVCodec *dec = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
        AVCodecContext *ec = avcodec_alloc_context3(enc), *dc = avcodec_alloc_context3(dec);
        ec->sample_rate = dc->sample_rate = 8000;
        ec->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&ec->ch_layout, 1);
        av_channel_layout_default(&dc->ch_layout, 1);
        avcodec_open2(ec, enc, nullptr);
        avcodec_open2(dc, dec, nullptr);
        AVFrame *frame = av_frame_alloc();
        frame->nb_samples = 8000;
        frame->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&frame->ch_layout, 1);
        av_frame_get_buffer(frame, 0);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *out = av_frame_alloc();
        static uint8_t codes[8000];
        static int16_t back[8000];
        compare(
            "G.711 A-law encode+decode", 1.0,
            [&] {
                // The adapter's frame coders, one second per call.
                audio_stream a = slotOf(CODEC_PCMA, CODEC_PCMA);
                static uint8_t part[ENC_PART_BYTES], dpart[DEC_PART_BYTES];
                uint32_t dur;
                for (int rep = 0; rep < kG711Repeats; rep++)
                    for (int s = 0; s < kSeconds; s++) {
                        encode(&a, codes, (const uint8_t *)(signal_.data() + s * 8000), 16000, part, &dur);
                        decode((uint8_t *)back, codes, 8000, &a, dpart);
                        sink = back[17];
                    }
            },
            [&] {
                for (int rep = 0; rep < kG711Repeats; rep++)
                    for (int s = 0; s < kSeconds; s++) {
                        av_frame_make_writable(frame);
                        memcpy(frame->data[0], signal_.data() + s * 8000, 16000);
                        avcodec_send_frame(ec, frame);
                        while (avcodec_receive_packet(ec, pkt) == 0) {
                            avcodec_send_packet(dc, pkt);
                            while (avcodec_receive_frame(dc, out) == 0)
                                sink = ((int16_t *)out->data[0])[17];
                            av_packet_unref(pkt);
                        }
                    }
            },
            kG711Repeats);
        av_frame_free(&frame);
        av_frame_free(&out);
        av_packet_free(&pkt);
        avcodec_free_context(&ec);
        avcodec_free_context(&dc);
    }

    // G.726: the adapter's frames against spandsp on 160-sample blocks.
    struct Rate {
        const char *name;
        uint8_t codec;
        int bps;
    };
    const Rate rates[] = {{"G.726-16 encode", CODEC_G726_16, 16000},
                          {"G.726-24 encode", CODEC_G726_24, 24000},
                          {"G.726-32 encode", CODEC_G726_32, 32000},
                          {"G.726-40 encode", CODEC_G726_40, 40000}};
    for (const Rate &r : rates)
        compare(
            r.name, 1.0, [&] { adapterEncode(r.codec, r.codec); },
            [&] {
                g726_state_t *sp = g726_init(nullptr, r.bps, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
                static uint8_t out[200];
                for (int f = 0; f + 160 <= kSamples; f += 160)
                    sink = g726_encode(sp, out, signal_.data() + f, 160);
                g726_free(sp);
            });

    // AMR: the adapter against direct calls (each encoder created once).
    for (int mode : {AMR_MR475, AMR_MR122})
        compare(
            mode == AMR_MR122 ? "AMR 12.2 adapter encode" : "AMR 4.75 adapter encode", 1.05,
            [&] { adapterEncode(CODEC_AMR, (uint8_t)mode); },
            [&] {
                void *enc = Encoder_Interface_init(0);
                static uint8_t out[64];
                int16_t in[160];
                for (int f = 0; f + 160 <= kSamples; f += 160) {
                    memcpy(in, signal_.data() + f, sizeof in);
                    sink = Encoder_Interface_Encode(enc, (Mode)mode, in, out, 0);
                }
                Encoder_Interface_exit(enc);
            });

    // MP3: the adapter (fed 20-ms frames) against direct calls on 576 samples.
    compare(
        "MP3 adapter encode", 1.05, [&] { adapterEncode(CODEC_MP3, CODEC_MP3); },
        [&] {
            lame_t gf = directLame();
            static int left[576];
            static const int right[576] = {};
            static uint8_t out[2048];
            for (int f = 0; f + 576 <= kSamples; f += 576) {
                for (int i = 0; i < 576; i++)
                    left[i] = (int)((uint32_t)(uint16_t)signal_[f + i] << 16);
                int n = lame_encode_buffer_int(gf, left, right, 576, out, 2048);
                sink = n + lame_encode_flush_nogap(gf, out + n, 2048 - n);
            }
            lame_close(gf);
        });

    // VAD: one instance each over the signal with 40 samples of history.
    {
        std::vector<int16_t> buf(40 + kSamples, 0);
        memcpy(buf.data() + 40, signal_.data(), kSamples * 2);
        compare(
            "VAD frame decisions", 1.0,
            [&] {
                vad_state st;
                vad_reset(&st);
                for (int f = 0; f + 160 <= kSamples; f += 160)
                    sink = vad_frame(&st, buf.data() + 40 + f, 9, nullptr);
            },
            [&] {
                void *st = nullptr;
                vad1_init(&st);
                int ovf = 0;
                std::vector<int16_t> copy(buf);
                for (int f = 0; f + 160 <= kSamples; f += 160)
                    sink = vad1(st, copy.data() + 40 + f, &ovf);
                vad1_exit(&st);
            });
    }
    return 0;
}
