/* The playback step of every tick: keep about PLAYBACK_BUDGET_TARGET 10-ms
 * frames queued in the device, filling with silence while nobody plays and
 * mixing the playing streams otherwise. */
#include "playback.h"

#include "device.h"
#include "stream_io.h"

#include <string.h>

namespace {

const int16_t silence[MIC_HALF_SAMPLES] = {0};

}  // namespace

void playback_reset(soundsrv_state *st)
{
    st->playing_streams = 0;
    st->playback_budget = PLAYBACK_BUDGET_START;
}

int playback_mix(soundsrv_state *st, int *budget)
{
    int16_t *mix_buf = st->mix_buf;
    uint8_t playing_streams = st->playing_streams;
    memset(mix_buf, 0, sizeof st->mix_buf);
    int mix_size = (int)sizeof st->mix_buf;
    for (int i = 0; i < MAX_STREAMS; i++) {
        audio_stream *s = &st->streams[i];
        if (!(s->flags & STREAM_IN_USE) || !(s->flags & STREAM_PLAYING))
            continue;
        uint8_t *pcm = st->stream_pcm[i];
        if (s->pcm_len < TICK_BYTES) {
            // A late stream: pad to one tick with samples of -1.
            memmove(pcm, pcm + s->pcm_offset, s->pcm_len);
            s->pcm_offset = 0;
            memset(pcm + s->pcm_len, 0xFF, TICK_BYTES - s->pcm_len);
            s->pcm_len = TICK_BYTES;
        }
        if (s->pcm_len < mix_size)
            mix_size = s->pcm_len;
        const uint8_t *src = pcm + s->pcm_offset;
        for (int k = 0; k < mix_size / 2; k++) {
            int16_t sample;
            memcpy(&sample, src + 2 * k, sizeof sample);
            mix_buf[k] = (int16_t)(uint16_t)((uint16_t)mix_buf[k] + (uint16_t)(sample / playing_streams));
        }
    }
    int frames = mix_size / TICK_BYTES;
    *budget += frames;
    int out = frames * TICK_BYTES;
    for (audio_stream &s : st->streams) {
        if (!(s.flags & STREAM_IN_USE) || s.pcm_len <= 0)
            continue;
        s.pcm_offset += out;
        s.pcm_len -= out;
        if (s.pcm_len <= 0)
            s.pcm_offset = s.pcm_len = 0;
    }
    return out;
}

void playback_step(soundsrv_state *st)
{
    st->playback_budget--;
    int ready = inbound_read(st);
    if ((ready < st->playing_streams && st->playback_budget > PLAYBACK_BUDGET_WAIT) || st->playing_streams == 0) {
        if (st->flags & AUDIO_FLAG_PLAYBACK_ACTIVE)
            return;  // wait for the late streams while the device holds enough
        while (st->playback_budget < PLAYBACK_BUDGET_TARGET) {
            speaker_write(st, silence, sizeof silence);
            st->playback_budget++;
        }
        return;
    }
    int bytes = playback_mix(st, &st->playback_budget);
    speaker_write(st, st->mix_buf, bytes);
}
