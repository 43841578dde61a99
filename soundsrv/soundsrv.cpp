/* Start-up, the 10-ms loop and clean-up. */
#include "soundsrv.h"

#include "cam_path.h"
#include "mono_time.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define LOCK_FILE "/tmp/audio_player.lock"
#define TICK_USEC 10000

#if SOUNDSRV_HAVE_LEVEL_SHM
#include "vltx_shm.h"
#else
/* Without libcamcore's messaging part the level meter has no segment. */
static void *vltx_shm_read(void) { return nullptr; }
#endif

int dsp_fd = -1;
int control_fd = -1;
volatile sig_atomic_t quit_flag = 0;
audio_settings_t audio_settings;
uint32_t audio_flags;
int16_t speaker_ring[SPEAKER_RING_SAMPLES];
uint32_t ring_write_index;
uint32_t ring_read_index;
int16_t mic_frame[MIC_FRAME_SAMPLES];
uint8_t tick_phase;
void *level_ptr;
audio_stream streams[MAX_STREAMS];
uint8_t playing_streams;
int playback_budget = PLAYBACK_BUDGET_START;
uint8_t stream_pcm[MAX_STREAMS][PCM_BUF_BYTES];
uint8_t stream_enc_part[MAX_STREAMS][ENC_PART_BYTES];
uint8_t stream_dec_part[MAX_STREAMS][DEC_PART_BYTES];

static int control_opened;

uint64_t mono_usec(void)
{
    struct timeval tv;
    if (mono_gettimeofday(&tv, nullptr) != 0)
        return 0;
    return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
}

void soundsrv_cleanup(void)
{
    for (audio_stream &s : streams)
        close_audio_stream(&s);
    if (control_fd >= 0) {
        close(control_fd);
        control_fd = -1;
    }
    if (control_opened) {
        unlink(camPath(AUDIO_CONTROL_PIPE).c_str());
        control_opened = 0;
    }
    if (dsp_fd >= 0) {
        close(dsp_fd);
        dsp_fd = -1;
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
static void close_inherited_fds(void)
{
    long max = sysconf(_SC_OPEN_MAX);
    DIR *dir = opendir("/proc/self/fd");
    if (dir) {
        int fds[1024];
        int count = 0;
        int self = dirfd(dir);
        while (struct dirent *e = readdir(dir)) {
            int fd = atoi(e->d_name);
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && fd >= 3 && fd != self && fd != dsp_fd &&
                fd < max && count < 1024)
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

static int startup(void)
{
    if (audio_device_open() != 0)
        return -1;
    if (take_lock() != 0)
        return -1;
    close_inherited_fds();
    level_ptr = vltx_shm_read();
    install_signals();
    streams_init();
    memset(&audio_settings, 0, sizeof audio_settings);
    audio_flags &= ~AUDIO_FLAG_ECHO_ON;
    ring_write_index = 2048;
    ring_read_index = 0;
    memset(speaker_ring, 0, sizeof speaker_ring);
    playback_reset();
    control_fd = open(camPath(AUDIO_CONTROL_PIPE).c_str(), O_RDWR);
    if (control_fd < 0)
        return -1;
    control_opened = 1;
    return 0;
}

/* Returns 0 when stopped by a signal, 1 after a failure. */
static int run_loop(void)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    tick_phase = 1;
    bool first_tick = true;
    int poll_counter = 990;  // the first tick polls
    while (!quit_flag) {
        add_usec(&deadline, TICK_USEC);
        poll_counter += 10;
        if (poll_counter > 999) {
            poll_counter = 0;
            if (check_audio_setting() < 0)
                return quit_flag ? 0 : 1;
        }
        if (check_control_fifo() < 0)
            return quit_flag ? 0 : 1;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long ahead = usec_until(&deadline, &now);
        if (ahead >= 1 && ahead <= TICK_USEC)
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        if (quit_flag)
            break;
        tick_phase ^= 1;
        if (mic_read(tick_phase) != 0)
            return quit_flag ? 0 : 1;  // a read cut short by the stop signal is a stop
        if (first_tick) {
            first_tick = false;
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            add_usec(&deadline, -TICK_USEC);
        }
        if (tick_phase == 1) {
            ring_read_index = (ring_read_index + MIC_FRAME_SAMPLES) % SPEAKER_RING_SAMPLES;
            outbound_frame();
        }
        playback_step();
    }
    return 0;
}

int soundsrv_main(void)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = 1;
    if (startup() == 0)
        status = run_loop();
    soundsrv_cleanup();
    fflush(stdout);
    return status;
}
