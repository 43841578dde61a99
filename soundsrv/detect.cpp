/*
 * Runs speech detection twice per 20-ms frame, on the loudspeaker reference and on the microphone,
 * and turns the results into muting, events and a level. echo_gate must come before sound_detect,
 * which reads the same mic_frame and so sees silence when the gate has muted it. Each detector
 * keeps its own state and a buffer of history followed by the current frame. Rising edges cross to
 * the poster thread through event_handover and event_sem, so a slow post does not hold up the
 * audio loop.
 */
#include "detect.h"

#include "cam_path.h"
#include "event_codes.h"
#include "vad.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sysl_event.h"

namespace {

// The loop moves IDLE to RAISED, and the poster moves on to POSTING and back to IDLE. An edge is
// accepted only from IDLE, so at most one post is pending.
enum { EVENT_IDLE = 0, EVENT_RAISED = 1, EVENT_POSTING = 2 };

void *event_poster(void *arg)
{
    soundsrv_state *st = static_cast<soundsrv_state *>(arg);
    for (;;) {
        // A wait interrupted by a signal returns nonzero and is simply retried.
        while (sem_wait(&st->event_sem) != 0) {
        }
        __atomic_store_n(&st->event_handover, EVENT_POSTING, __ATOMIC_SEQ_CST);
        // May block while alarmd's queue is full; only this thread waits.
        if (sysl_postEvent(EVENT_AD, 0x40003, nullptr, 0) != 0)
            __atomic_add_fetch(&st->events_failed, 1, __ATOMIC_SEQ_CST);
        else
            __atomic_add_fetch(&st->events_posted, 1, __ATOMIC_SEQ_CST);
        // Set only after the post has returned, so edges arriving during a blocked post are
        // dropped rather than queued.
        __atomic_store_n(&st->event_handover, EVENT_IDLE, __ATOMIC_SEQ_CST);
    }
    return nullptr;
}

/* Hands a rising edge to the poster; while it is still busy with an earlier
 * one (a full or stuck queue), the edge is dropped as a failed post is. */
void raise_sound_event(soundsrv_state *st)
{
    int idle = EVENT_IDLE;
    if (__atomic_compare_exchange_n(&st->event_handover, &idle, EVENT_RAISED, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
        st->events_raised++;
        sem_post(&st->event_sem);
    } else {
        st->events_dropped++;
    }
}

void touch_micflag(const soundsrv_state *st)
{
    // Contents kept; a planted link is not followed.
    int fd = open(st->micflag_path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

void level_meter(soundsrv_state *st)
{
    if (st->level_frame_count < LEVEL_FRAMES)
        return;
    // The mean over 30 frames, 600 ms of sound; the sums restart even if no level is then
    // published.
    uint64_t average = st->level_energy_sum / (uint64_t)st->level_frame_count;
    st->level_energy_sum = 0;
    st->level_frame_count = 0;
    int level = level_of(average);
    // Once a level has been shown, quiet shows as 1 rather than leaving the
    // last loud level in place.
    if (level == 0 && st->level_published)
        level = 1;
    if (level == 0 || !st->level_ptr)
        return;
    int32_t v = level;
    memcpy(st->level_ptr, &v, sizeof v);
    st->level_published = 1;
}

}  // namespace

void detect_init(soundsrv_state *st)
{
    vad_reset(&st->gate_vad);
    vad_reset(&st->detect_vad);
    memset(st->gate_buf, 0, sizeof st->gate_buf);
    memset(st->detect_buf, 0, sizeof st->detect_buf);
    st->gate_hangover = 0;
    st->detect_last = 0;
    st->level_energy_sum = 0;
    st->level_frame_count = 0;
    st->level_published = 0;
    st->event_handover = EVENT_IDLE;
    // Falls back to the plain path when the camera path cannot be built.
    if (cam_path(st->micflag_path, sizeof st->micflag_path, MICFLAG_FILE) != 0)
        snprintf(st->micflag_path, sizeof st->micflag_path, "%s", MICFLAG_FILE);
}

// Tries the highest threshold first and needs a strictly greater power: level 10 uses sensitivity
// 1, level 1 uses sensitivity 10.
int level_of(uint64_t average)
{
    // The level n row is the low-power threshold of sensitivity 11 - n.
    for (int level = 10; level >= 1; level--)
        if (average > vad_threshold((unsigned)(11 - level)))
            return level;
    return 0;
}

int echo_gate(soundsrv_state *st)
{
    int16_t *buf = st->gate_buf;
    // Moves the end of the previous frame in front of the new one, since the detector gets a
    // pointer past VAD_HISTORY older samples. The next copy does not wrap, so ring_read_index must
    // leave a whole frame before the ring's end.
    memcpy(buf, buf + MIC_FRAME_SAMPLES, VAD_HISTORY * sizeof *buf);
    memcpy(buf + VAD_HISTORY, st->speaker_ring + st->ring_read_index, MIC_FRAME_SAMPLES * sizeof *buf);
    int speech = vad_frame(&st->gate_vad, buf + VAD_HISTORY, st->settings.gate_sensitivity, nullptr);
    if (speech)
        st->gate_hangover = GATE_HANGOVER_FRAMES;
    // The frame that sets the count also uses one: 25 becomes 24 at once, so 24 further frames
    // stay muted after the last speech.
    if (st->gate_hangover > 0) {
        st->gate_hangover--;
        speech = 1;
    }
    if (speech)
        memset(st->mic_frame, 0, sizeof st->mic_frame);
    return speech;
}

void sound_detect(soundsrv_state *st)
{
    int16_t *buf = st->detect_buf;
    memcpy(buf, buf + MIC_FRAME_SAMPLES, VAD_HISTORY * sizeof *buf);
    memcpy(buf + VAD_HISTORY, st->mic_frame, sizeof st->mic_frame);
    uint64_t power = 0;
    int sound = vad_frame(&st->detect_vad, buf + VAD_HISTORY, st->settings.detect_sensitivity, &power);
    if (LEVEL_METER_ENABLED) {
        st->level_energy_sum += power;
        st->level_frame_count++;
    }
    // Acts on changes only, so a continuing sound raises one event; the flag file is touched
    // before the event is handed over.
    if (sound != st->detect_last) {
        if (sound && st->settings.micflag_enable)
            touch_micflag(st);
        st->detect_last = (int16_t)sound;
        if (sound)
            raise_sound_event(st);
    }
    if (LEVEL_METER_ENABLED)
        level_meter(st);
}

int event_poster_start(soundsrv_state *st)
{
    // The count starts at 0, so the thread sleeps until the first edge. It is detached and keeps
    // using st, which must outlive it.
    if (sem_init(&st->event_sem, 0, 0) != 0)
        return -1;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&thread, &attr, event_poster, st);
    pthread_attr_destroy(&attr);
    return rc == 0 ? 0 : -1;
}
