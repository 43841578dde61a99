/* The audio device: /dev/dsp for microphone and loudspeaker, and the
 * driver's control node /dev/pcm_test for its settings. */
#include "device.h"

#include "audio_driver.h"
#include "cam_path.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Only a failed open is fatal. The one descriptor is opened read-write because mic_read and
// speaker_write share it.
int audio_device_open(soundsrv_state *st)
{
    int dsp_fd = st->dsp_fd = open(camPath(AUDIO_DSP_DEVICE).c_str(), O_RDWR);
    if (dsp_fd < 0) {
        printf("open /dev/dsp failed %d\n", errno);
        return -1;
    }
    struct Request {
        unsigned long req;
        int value;
        const char *failed;
        const char *changed;
    };
    // A null last text means that a value altered by the driver is not reported for that setting.
    const Request requests[] = {
        {SOUND_PCM_WRITE_BITS, 16, "SOUND_PCM_WRITE_BITS ioctl failed\n", "unable to set sample size\n"},
        {SOUND_PCM_WRITE_CHANNELS, 2, "SOUND_PCM_WRITE_CHANNELS ioctl failed\n", "unable to set number of channels\n"},
        {SOUND_PCM_WRITE_RATE, 8000, "SOUND_PCM_WRITE_RATE ioctl failed\n", nullptr},
    };
    for (const Request &r : requests) {
        // The driver writes the value it chose back into arg, so a copy is passed and the wanted
        // value stays available for comparison.
        int arg = r.value;
        if (ioctl(dsp_fd, r.req, &arg) == -1)
            fputs(r.failed, stdout);
        else if (r.changed && arg != r.value)
            fputs(r.changed, stdout);
    }
    return 0;
}

// Two calls, with half 0 and then 1, fill a frame: at 8000 Hz a half is 80 samples, so half 1
// starts at sample 80. A failed read leaves that half's previous samples in place.
int mic_read(soundsrv_state *st, int half)
{
    int16_t stereo[MIC_HALF_SAMPLES * 2];
    ssize_t n = read(st->dsp_fd, stereo, MIC_READ_BYTES);
    if (n != MIC_READ_BYTES)
        return -1;
    int16_t *dst = st->mic_frame + half * MIC_HALF_SAMPLES;
    for (int i = 0; i < MIC_HALF_SAMPLES; i++)
        dst[i] = stereo[2 * i];  // left channel
    return 0;
}

// Copies the mono samples to the ring first, then doubles them to stereo for the device, so the
// reference holds them even if the write fails.
int speaker_write(soundsrv_state *st, const int16_t *samples, int bytes)
{
    int16_t *stereo = st->speaker_stereo;
    int count = bytes / 2;
    // Caps a call at two frames, which also bounds what is written to speaker_stereo; samples past
    // the cap are neither played nor kept.
    if (count > MIC_FRAME_SAMPLES * 2)
        count = MIC_FRAME_SAMPLES * 2;
    // Keep the echo gate's reference copy.
    int first = SPEAKER_RING_SAMPLES - (int)st->ring_write_index;
    if (first > count)
        first = count;
    // Splits the copy at the ring's end. With 100 places left and 160 samples, 100 go to the end,
    // 60 to the start, and the write index becomes 60. When everything fits, the second copy has
    // length 0.
    memcpy(st->speaker_ring + st->ring_write_index, samples, first * sizeof(int16_t));
    memcpy(st->speaker_ring, samples + first, (count - first) * sizeof(int16_t));
    st->ring_write_index = (st->ring_write_index + count) % SPEAKER_RING_SAMPLES;
    for (int i = 0; i < count; i++)
        stereo[2 * i] = stereo[2 * i + 1] = samples[i];
    // Two channels of two bytes each: 160 mono samples make 640 bytes.
    ssize_t want = (ssize_t)count * 4;
    return write(st->dsp_fd, stereo, want) == want ? 0 : -2;
}

int check_audio_setting(soundsrv_state *st)
{
    // Resolved once: the poll runs every second and allocates nothing.
    if (!st->pcm_node[0])
        cam_path(st->pcm_node, sizeof st->pcm_node, AUDIO_PCM_CONTROL_NODE);
    int fd = open(st->pcm_node, O_RDONLY);
    if (fd < 0)
        return -1;
    // Pairs each driver request with the settings byte that receives its answer.
    struct Setting {
        unsigned long req;
        uint8_t *field;
    };
    // Saved before the loop overwrites the field, so that a change can be recognised afterwards.
    uint8_t old_echo = st->settings.echo_enable;
    const Setting settings[] = {
        {PCM_GET_ECHO_ENABLE, &st->settings.echo_enable},
        {PCM_GET_GATE_SENSITIVITY, &st->settings.gate_sensitivity},
        {PCM_GET_DETECT_ENABLE, &st->settings.detect_enable},
        {PCM_GET_DETECT_SENSITIVITY, &st->settings.detect_sensitivity},
        {PCM_GET_MICFLAG_ENABLE, &st->settings.micflag_enable},
    };
    for (const Setting &s : settings) {
        // Starts from 0 for each request; only the low byte of the answer is kept, so 257 would be
        // stored as 1.
        int value = 0;
        if (ioctl(fd, s.req, &value) == -1) {
            close(fd);
            return -2;
        }
        *s.field = (uint8_t)(value & 0xFF);
    }
    // The echo flag and the message are touched only when the value differs from the one held
    // before this poll.
    if (st->settings.echo_enable != old_echo) {
        printf("check_audio_setting : echo %d -> %d\n", old_echo, st->settings.echo_enable);
        if (st->settings.echo_enable)
            st->flags |= AUDIO_FLAG_ECHO_ON;
        else
            st->flags &= ~AUDIO_FLAG_ECHO_ON;
    }
    close(fd);
    return 0;
}
