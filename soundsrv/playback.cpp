/* The playback step of every tick: keep about PLAYBACK_BUDGET_TARGET 10-ms
 * frames queued in the device, filling with silence while nobody plays and
 * mixing the playing streams otherwise. */
#include "soundsrv.h"

#include <string.h>

namespace {

int16_t mix_buf[MIC_FRAME_SAMPLES];
const int16_t silence[MIC_HALF_SAMPLES] = {0};

} // namespace

int16_t *playback_mix_buffer(void)
{
    return mix_buf;
}

void playback_reset(void)
{
    playing_streams = 0;
    playback_budget = PLAYBACK_BUDGET_START;
}

int playback_mix(int *budget)
{
    memset(mix_buf, 0, sizeof mix_buf);
    int mix_size = (int)sizeof mix_buf;
    for (int i = 0; i < MAX_STREAMS; i++) {
        audio_stream *s = &streams[i];
        if (!(s->flags & STREAM_IN_USE) || (s->flags & STREAM_WAIT_FIRST_INBOUND))
            continue;
        uint8_t *pcm = stream_pcm[i];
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
    for (audio_stream &s : streams) {
        if (!(s.flags & STREAM_IN_USE) || s.pcm_len <= 0)
            continue;
        s.pcm_offset += out;
        s.pcm_len -= out;
        if (s.pcm_len <= 0)
            s.pcm_offset = s.pcm_len = 0;
    }
    return out;
}

void playback_step(void)
{
    playback_budget--;
    int ready = inbound_read();
    if ((ready < playing_streams && playback_budget > PLAYBACK_BUDGET_WAIT) || playing_streams == 0) {
        if (audio_flags & AUDIO_FLAG_PLAYBACK_ACTIVE)
            return;  // wait for the late streams while the device holds enough
        while (playback_budget < PLAYBACK_BUDGET_TARGET) {
            speaker_write(silence, sizeof silence);
            playback_budget++;
        }
        return;
    }
    int bytes = playback_mix(&playback_budget);
    speaker_write(mix_buf, bytes);
}
