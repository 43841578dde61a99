#include "codec.h"

#include "g711.h"

#include <stdio.h>
#include <string.h>

namespace {

/* A per-frame coder: a fixed number of input bytes gives a fixed number of
 * output bytes.  G.711 codes one byte per sample in 20-ms frames. */
struct frame_coder {
    uint8_t codec;
    int pcm_frame;       /* PCM bytes per frame */
    int coded_frame;     /* payload bytes per frame */
    uint32_t frame_usec;
    void (*encode_frame)(const int16_t *pcm, uint8_t *out);
    void (*decode_frame)(const uint8_t *in, int16_t *pcm);
};

void alaw_encode_frame(const int16_t *pcm, uint8_t *out)
{
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
        out[i] = alaw_encode(pcm[i]);
}

void alaw_decode_frame(const uint8_t *in, int16_t *pcm)
{
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
        pcm[i] = alaw_decode(in[i]);
}

void ulaw_encode_frame(const int16_t *pcm, uint8_t *out)
{
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
        out[i] = ulaw_encode(pcm[i]);
}

void ulaw_decode_frame(const uint8_t *in, int16_t *pcm)
{
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
        pcm[i] = ulaw_decode(in[i]);
}

const frame_coder coders[] = {
    {CODEC_PCMA, 320, 160, 20000, alaw_encode_frame, alaw_decode_frame},
    {CODEC_PCMU, 320, 160, 20000, ulaw_encode_frame, ulaw_decode_frame},
};

const frame_coder *coder_of(uint8_t codec)
{
    for (const frame_coder &c : coders)
        if (c.codec == codec)
            return &c;
    return nullptr;
}

/* Runs `step` on every whole frame of the partial buffer followed by the
 * input, keeping what is left of a frame in the partial buffer.  Returns the
 * number of frames coded. */
template <typename Step>
int run_frames(const uint8_t *in, int bytes, uint8_t *part, int32_t *fill, int frame, Step step)
{
    int frames = 0;
    while (bytes > 0) {
        if (*fill == 0 && bytes >= frame) {
            step(in);
            in += frame;
            bytes -= frame;
            frames++;
            continue;
        }
        int take = frame - *fill < bytes ? frame - *fill : bytes;
        memcpy(part + *fill, in, take);
        *fill += take;
        in += take;
        bytes -= take;
        if (*fill == frame) {
            step(part);
            *fill = 0;
            frames++;
        }
    }
    return frames;
}

} // namespace

int codec_open(audio_stream *slot)
{
    if (slot->codec == CODEC_RAW || coder_of(slot->codec))
        return 0;
    printf("open_audio_codec : codec %d is not available in this build\n", slot->codec);
    return -1;
}

void codec_close(audio_stream *slot)
{
    slot->enc_fill = 0;
    slot->dec_fill = 0;
}

int encode(audio_stream *slot, uint8_t *out, const uint8_t *pcm, int bytes, uint8_t *part,
           uint32_t *dur_usec)
{
    *dur_usec = 0;
    if (slot->codec == CODEC_RAW) {
        memcpy(out, pcm, bytes);
        *dur_usec = (uint32_t)(bytes / 2) * 125u;
        return bytes;
    }
    const frame_coder *c = coder_of(slot->codec);
    if (!c) {
        printf("encode : unknown audio codec %d\n", slot->codec);
        return 0;
    }
    uint8_t *dst = out;
    int frames = run_frames(pcm, bytes, part, &slot->enc_fill, c->pcm_frame, [&](const uint8_t *f) {
        int16_t samples[MIC_FRAME_SAMPLES];
        memcpy(samples, f, sizeof samples);
        c->encode_frame(samples, dst);
        dst += c->coded_frame;
    });
    *dur_usec = (uint32_t)frames * c->frame_usec;
    return (int)(dst - out);
}

int decode(uint8_t *pcm, const uint8_t *in, int bytes, audio_stream *slot, uint8_t *part)
{
    if (slot->codec == CODEC_RAW) {
        memcpy(pcm, in, bytes);
        return bytes;
    }
    const frame_coder *c = coder_of(slot->codec);
    if (!c) {
        printf("decode : unknown audio codec %d\n", slot->codec);
        return 0;
    }
    uint8_t *dst = pcm;
    run_frames(in, bytes, part, &slot->dec_fill, c->coded_frame, [&](const uint8_t *f) {
        int16_t samples[MIC_FRAME_SAMPLES];
        c->decode_frame(f, samples);
        memcpy(dst, samples, sizeof samples);
        dst += c->pcm_frame;
    });
    return (int)(dst - pcm);
}

int decode_input_limit(const audio_stream *slot, int room)
{
    if (room <= 0)
        return 0;
    if (slot->codec == CODEC_RAW)
        return room;
    const frame_coder *c = coder_of(slot->codec);
    if (!c)
        return INBOUND_CHUNK_BYTES;  /* nothing is decoded */
    /* Whole frames that fit, plus what completes no further frame. */
    int frames = room / c->pcm_frame;
    return frames * c->coded_frame + (c->coded_frame - 1) - slot->dec_fill;
}
