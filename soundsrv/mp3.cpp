/* MP3 streams on LAME: 8 kHz mono, one 576-sample frame (72 ms) per call,
 * each followed by a flush of the bit stream without padding, so that every
 * frame LAME completes goes out at once.  Inbound MP3 is read and not
 * played. */
#include "mp3.h"

#include "codec.h"

#include <stdio.h>

namespace {

/* Process-wide: the frame as 32-bit samples, and a silent right channel. */
int mp3_in[MP3_FRAME_SAMPLES];
const int mp3_right[MP3_FRAME_SAMPLES] = {};

void quiet(const char *, va_list) {}

}  // namespace

void mp3_settings(lame_t gf)
{
    lame_set_write_id3tag_automatic(gf, 0);
    id3tag_init(gf);
    lame_set_in_samplerate(gf, 8000);
    lame_set_num_channels(gf, 1);
    lame_set_mode(gf, MONO);
    lame_set_quality(gf, 9);
    lame_set_findReplayGain(gf, 1);
    lame_set_errorf(gf, quiet);
    lame_set_debugf(gf, quiet);
    lame_set_msgf(gf, quiet);
}

namespace {

void mp3_close(stream_coder *cs)
{
    if (cs->mp3)
        lame_close((lame_t)cs->mp3);
    cs->mp3 = nullptr;
}

int mp3_open(stream_coder *cs)
{
    mp3_close(cs);
    lame_t gf = lame_init();
    if (!gf) {
        printf("MP3 encoder lame_init failed\n");
        return -2;
    }
    mp3_settings(gf);
    int rc = lame_init_params(gf);
    if (rc < 0) {
        printf("MP3 encoder lame_init_params failed %d\n", rc);
        lame_close(gf);
        return -3;
    }
    printf("mp3_open : framesize=%d, id3v2_size=%d\n", lame_get_framesize(gf), (int)lame_get_id3v2_tag(gf, nullptr, 0));
    cs->mp3 = gf;
    return 0;
}

int mp3_encode_frame(stream_coder *cs, const int16_t *pcm, uint8_t *out)
{
    lame_t gf = (lame_t)cs->mp3;
    if (!gf)
        return -1;
    for (int i = 0; i < MP3_FRAME_SAMPLES; i++)
        mp3_in[i] = (int)((uint32_t)(uint16_t)pcm[i] << 16);
    int n = lame_encode_buffer_int(gf, mp3_in, mp3_right, MP3_FRAME_SAMPLES, out, ENC_PART_BYTES);
    if (n < 0) {
        if (n == -1)
            printf("MP3 encoder buffer is small %d\n", ENC_PART_BYTES);
        else
            printf("MP3 encoder failed=%d\n", n);
        return -1;
    }
    int m = lame_encode_flush_nogap(gf, out + n, ENC_PART_BYTES - n);
    if (m < 0) {
        if (m == -1)
            printf("MP3 encoder buffer2 is small %d\n", ENC_PART_BYTES);
        else
            printf("MP3 encoder 2 failed=%d\n", m);
        return -1;
    }
    return n + m;
}

}  // namespace

extern const codec_desc mp3_desc = {
    "MP3",
    nullptr,
    CODEC_MP3,
    CODEC_MP3,
    MP3_FRAME_SAMPLES * 2,
    ENC_PART_BYTES,
    MP3_FRAME_SAMPLES * 125,
    mp3_encode_frame,
    nullptr,
    "MP3",
    mp3_open,
    mp3_close,
    nullptr,
};
