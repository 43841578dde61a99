/* Start-up, the 10-ms loop and clean-up. */
#include "soundsrv.h"

#include "control.h"
#include "detect.h"
#include "device.h"
#include "playback.h"
#include "stream_io.h"

#include "cam_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define LOCK_FILE "/tmp/audio_player.lock"
#define TICK_USEC 10000

#include "vltx_shm.h"

/* Set by SIGTERM and SIGINT; the only state outside soundsrv_state, since a
 * signal handler cannot be handed a pointer. */
static volatile sig_atomic_t quit_flag = 0;

void soundsrv_state_init(soundsrv_state *st)
{
    memset(st, 0, sizeof *st);
    st->dsp_fd = -1;
    st->control_fd = -1;
    streams_init(st);
    st->ring_write_index = SPEAKER_RING_START;
    st->ring_read_index = 0;
    playback_reset(st);
    detect_init(st);
}

void soundsrv_cleanup(soundsrv_state *st)
{
    for (audio_stream &s : st->streams)
        close_audio_stream(st, &s);
    if (st->control_fd >= 0) {
        close(st->control_fd);
        st->control_fd = -1;
    }
    if (st->control_opened) {
        unlink(camPath(AUDIO_CONTROL_PIPE).c_str());
        st->control_opened = 0;
    }
    if (st->dsp_fd >= 0) {
        close(st->dsp_fd);
        st->dsp_fd = -1;
    }
}

/* Only sets the flag: clean-up runs once, from the loop, never under a
 * half-finished tick. */
static void on_signal(int sig)
{
    if (sig == SIGTERM || sig == SIGINT)
        quit_flag = 1;
}

/* -1: another instance runs (or the lock cannot be made). */
static int take_lock(void)
{
    int fd = open(camPath(LOCK_FILE).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0744);
    if (fd < 0)
        return -1;
    int32_t pid = (int32_t)getpid();
    ssize_t n = write(fd, &pid, sizeof pid);
    close(fd);
    return n == (ssize_t)sizeof pid ? 0 : -1;
}

/* Closes every descriptor from 3 up except the audio device.  Walks the
 * open descriptors when /proc is there, so a large descriptor limit costs
 * nothing; the result is the same as closing each number in turn. */
static void close_inherited_fds(int dsp_fd)
{
    long max = sysconf(_SC_OPEN_MAX);
    DIR *dir = opendir("/proc/self/fd");
    if (dir) {
        int fds[1024];
        int count = 0;
        int self = dirfd(dir);
        while (struct dirent *e = readdir(dir)) {
            int fd = atoi(e->d_name);
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && fd >= 3 && fd != self && fd != dsp_fd && fd < max &&
                count < 1024)
                fds[count++] = fd;
        }
        closedir(dir);
        for (int i = 0; i < count; i++)
            close(fds[i]);
        if (count < 1024)
            return;
    }
    for (long fd = 3; fd < max; fd++)
        if (fd != dsp_fd)
            close((int)fd);
}

static void install_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGPIPE, &sa, nullptr);
}

static void add_usec(struct timespec *t, long usec)
{
    t->tv_nsec += usec * 1000;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        t->tv_sec++;
    }
    while (t->tv_nsec < 0) {
        t->tv_nsec += 1000000000L;
        t->tv_sec--;
    }
}

static long usec_until(const struct timespec *deadline, const struct timespec *now)
{
    return (long)(deadline->tv_sec - now->tv_sec) * 1000000L + (deadline->tv_nsec - now->tv_nsec) / 1000;
}

static int startup(soundsrv_state *st)
{
    if (audio_device_open(st) != 0)
        return -1;
    if (take_lock() != 0)
        return -1;
    close_inherited_fds(st->dsp_fd);
    st->level_ptr = vltx_shm_read();
    if (event_poster_start(st) != 0)
        printf("soundsrv : sound event poster failed to start; events are dropped\n");
    install_signals();
    // Slots, settings, ring and playback as at start: the state was set so
    // by soundsrv_state_init and nothing has run since.
    st->control_fd = open(camPath(AUDIO_CONTROL_PIPE).c_str(), O_RDWR);
    if (st->control_fd < 0)
        return -1;
    st->control_opened = 1;
    return 0;
}

/* Returns 0 when stopped by a signal, 1 after a failure. */
static int run_loop(soundsrv_state *st)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    st->tick_phase = 1;
    bool first_tick = true;
    int poll_counter = 990;  // the first tick polls
    while (!quit_flag) {
        add_usec(&deadline, TICK_USEC);
        poll_counter += 10;
        if (poll_counter > 999) {
            poll_counter = 0;
            if (check_audio_setting(st) < 0)
                return quit_flag ? 0 : 1;
        }
        if (check_control_fifo(st) != IO_OK)
            return quit_flag ? 0 : 1;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long ahead = usec_until(&deadline, &now);
        if (ahead >= 1 && ahead <= TICK_USEC)
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        if (quit_flag)
            break;
        st->tick_phase ^= 1;
        if (mic_read(st, st->tick_phase) != 0)
            return quit_flag ? 0 : 1;  // a read cut short by the stop signal is a stop
        if (first_tick) {
            first_tick = false;
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            add_usec(&deadline, -TICK_USEC);
        }
        if (st->tick_phase == 1) {
            if (st->flags & AUDIO_FLAG_ECHO_ON)
                echo_gate(st);
            st->ring_read_index = (st->ring_read_index + MIC_FRAME_SAMPLES) % SPEAKER_RING_SAMPLES;
            sound_detect(st);
            outbound_frame(st);
        }
        playback_step(st);
    }
    return 0;
}

int soundsrv_main(void)
{
    // The daemon's one state, static for its size; only this file sees all of it.
    static soundsrv_state state;
    soundsrv_state_init(&state);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = 1;
    if (startup(&state) == 0)
        status = run_loop(&state);
    soundsrv_cleanup(&state);
    fflush(stdout);
    return status;
}
