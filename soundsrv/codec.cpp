/* Encode and decode dispatch through the codec list, and the raw PCM
 * pass-through. */
#include "codec.h"

#include <stdio.h>
#include <string.h>

namespace {

/* Runs `step` on every whole frame of the partial buffer followed by the
 * input, keeping what is left of a frame in the partial buffer.  A frame's
 * size is `size_of(first byte)`.  Stops early, keeping nothing, when `step`
 * returns false.  Returns the number of frames coded. */
template <typename Size, typename Step>
int run_frames(const uint8_t *in, int bytes, uint8_t *part, int32_t *fill, Size size_of, Step step)
{
    int frames = 0;
    while (bytes > 0) {
        int frame = size_of(*fill > 0 ? part[0] : in[0]);
        if (*fill == 0 && bytes >= frame) {
            if (!step(in))
                return -1;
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
            *fill = 0;
            if (!step(part))
                return -1;
            frames++;
        }
    }
    return frames;
}

/* Payload bytes of the frame that starts with `first`. */
int coded_size(const codec_desc *c, uint8_t first) { return c->coded_size ? c->coded_size(first) : c->coded_frame; }

/* A descriptor that codes, or nullptr. */
const codec_desc *coder_of(uint8_t codec, uint8_t mode)
{
    const codec_desc *c = codec_find(codec, mode);
    return c && c->pcm_frame > 0 ? c : nullptr;
}

}  // namespace

const codec_desc *codec_choose(const char *name, const char *subtype)
{
    for (size_t i = 0; i < codec_count; i++) {
        const codec_desc *c = codec_list[i];
        if (c->name && strcmp(c->name, name) != 0)
            continue;
        if (c->subtype && strcmp(c->subtype, subtype) != 0)
            continue;
        return c;
    }
    return codec_list[codec_count - 1];
}

const codec_desc *codec_find(uint8_t codec, uint8_t mode)
{
    for (size_t i = 0; i < codec_count; i++)
        if (codec_list[i]->codec == codec && codec_list[i]->mode == mode)
            return codec_list[i];
    return nullptr;
}

bool codec_plays_inbound(const audio_stream *slot)
{
    const codec_desc *c = coder_of(slot->codec, slot->dec_mode);
    return c && !(c->encode_frame && !c->decode_frame);
}

int codec_open(audio_stream *slot)
{
    slot->enc_fill = 0;
    slot->dec_fill = 0;
    const codec_desc *c = coder_of(slot->codec, slot->enc_mode);
    if (!c) {
        printf("open_audio_codec : codec %d is not available in this build\n", slot->codec);
        return -1;
    }
    return c->open ? c->open(&slot->coder) : 0;
}

void codec_close(audio_stream *slot)
{
    const codec_desc *c = coder_of(slot->codec, slot->enc_mode);
    if (c && c->close)
        c->close(&slot->coder);
    slot->enc_fill = 0;
    slot->dec_fill = 0;
}

int encode(audio_stream *slot, uint8_t *out, const uint8_t *pcm, int bytes, uint8_t *part, uint32_t *dur_usec)
{
    *dur_usec = 0;
    const codec_desc *c = coder_of(slot->codec, slot->enc_mode);
    if (!c) {
        printf("encode : unknown audio codec %d\n", slot->codec);
        return 0;
    }
    if (!c->encode_frame) {
        memcpy(out, pcm, bytes);
        *dur_usec = (uint32_t)(bytes / c->pcm_frame) * c->frame_usec;
        return bytes;
    }
    uint8_t *dst = out;
    int frames = run_frames(
        pcm, bytes, part, &slot->enc_fill, [c](uint8_t) { return c->pcm_frame; },
        [&](const uint8_t *f) {
            /* Always a copy: AMR's encoder filters its input in place, and
             * the microphone frame goes on to the other streams. */
            int16_t samples[MP3_FRAME_SAMPLES];
            memcpy(samples, f, c->pcm_frame);
            int n = c->encode_frame(&slot->coder, samples, dst);
            if (n < 0)
                return false;
            dst += n;
            return true;
        });
    if (frames < 0) {
        slot->enc_fill = 0;
        return -3;
    }
    *dur_usec = (uint32_t)frames * c->frame_usec;
    return (int)(dst - out);
}

int decode(uint8_t *pcm, const uint8_t *in, int bytes, audio_stream *slot, uint8_t *part)
{
    const codec_desc *c = coder_of(slot->codec, slot->dec_mode);
    if (!c) {
        printf("decode : unknown audio codec %d\n", slot->codec);
        return 0;
    }
    if (!c->decode_frame && c->encode_frame)
        return 0; /* inbound audio of this codec is read and not played */
    if (!c->decode_frame) {
        memcpy(pcm, in, bytes);
        return bytes;
    }
    uint8_t *dst = pcm;
    run_frames(
        in, bytes, part, &slot->dec_fill, [c](uint8_t first) { return coded_size(c, first); },
        [&](const uint8_t *f) {
            int16_t samples[MIC_FRAME_SAMPLES];
            c->decode_frame(&slot->coder, f, samples);
            memcpy(dst, samples, sizeof samples);
            dst += c->pcm_frame;
            return true;
        });
    return (int)(dst - pcm);
}

int decode_input_limit(const audio_stream *slot, const uint8_t *part, int room)
{
    if (room <= 0)
        return 0;
    const codec_desc *c = coder_of(slot->codec, slot->dec_mode);
    if (!c || (c->encode_frame && !c->decode_frame))
        return INBOUND_CHUNK_BYTES; /* nothing is decoded */
    if (!c->decode_frame)
        return room;
    int frames = room / c->pcm_frame;
    if (!c->coded_size) {
        /* Whole frames that fit, plus what completes no further frame. */
        return frames * c->coded_frame + (c->coded_frame - 1) - slot->dec_fill;
    }
    /* Frames of varying size, the smallest one byte: the rest of the frame
     * begun in the partial buffer, then one byte per further frame that
     * fits, so that even a run of one-byte frames cannot overflow. */
    if (frames == 0)
        return slot->dec_fill > 0 ? coded_size(c, part[0]) - slot->dec_fill - 1 : 0;
    if (slot->dec_fill > 0)
        return coded_size(c, part[0]) - slot->dec_fill + frames - 1;
    return frames;
}

/* Raw PCM: 16-bit samples of 125 us, passed through. */
extern const codec_desc raw_desc = {
    nullptr, nullptr, CODEC_RAW, CODEC_RAW, 2, 2, 125, nullptr, nullptr, "PCM raw data", nullptr, nullptr, nullptr,
};
