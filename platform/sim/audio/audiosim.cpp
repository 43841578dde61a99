/* Simulator of the camera's OSS audio device /dev/dsp and of its driver's
 * control node /dev/pcm_test.
 *
 * There is no OSS driver (and no CUSE) on the build machines, so this is an
 * LD_PRELOAD interposer on the simulators' common core (platform/sim/common:
 * the open family, the C library's own calls, failure lists, the call log).
 * A path that equals a row of the device table below, resolved under
 * CAM_ROOT, is served by that row's handlers; every other call passes through
 * to libc.  The daemon under test is the unchanged binary making its real
 * system calls; each open device gets a real descriptor (of /dev/null) so that
 * descriptor numbers behave as they would on the camera.
 *
 * Timing follows the device, computed from the monotonic clock rather than by
 * a thread: the microphone produces 32000 bytes per second (8 kHz, 16-bit
 * stereo) from the first read on, and a read blocks until its last byte has
 * been "captured"; the loudspeaker drains 32000 bytes per second and a write
 * blocks while the queue is full, as OSS does.
 *
 * The daemon closes every descriptor from 3 up at start-up; the simulator's
 * own descriptors (speaker capture, microphone file) survive because close()
 * of them is ignored.  The log is opened per line.
 *
 * Environment:
 *   AUDIOSIM_LOG      log file: one line per call, with its monotonic time
 *   AUDIOSIM_SPEAKER  capture file: every byte written to the loudspeaker
 *   AUDIOSIM_MIC      "gen" (default, see audiosim_gen.h) or a raw s16le stereo file
 *   AUDIOSIM_MIC_PERIODS  after this many 320-byte periods reads come up short
 *   AUDIOSIM_SPK_PERIODS  loudspeaker queue size in 640-byte periods (default 32)
 *   AUDIOSIM_PCM      settings file read at every open of /dev/pcm_test:
 *                     lines "echo=", "gate=", "detect=", "dsens=", "micflag="
 *   AUDIOSIM_ECHO     "DELAY_MS:PERCENT": an echo path, the microphone's left
 *                     channel also hears the loudspeaker's left channel,
 *                     DELAY_MS later (counted in samples written) at PERCENT
 *                     of its level
 *   AUDIOSIM_FAIL     comma list of injected failures (sim_fault_list.h):
 *                     dsp_open, pcm_open, bits, channels, rate (ioctl fails),
 *                     bits=N, channels=N, rate=N (the driver changes the value),
 *                     pcm_ioctl=NR (that private read fails), dsp_read, dsp_write (EIO)
 *
 * Adding a device: a row in kDevices with its camera path, its logged name,
 * its injected open failure and its handlers.
 */
#include "audiosim.h"
#include "audiosim_gen.h"

#include "audio_driver.h"
#include "cam_path.h"
#include "sim_fault_list.h"
#include "sim_call_log.h"
#include "sim_open.h"
#include "sim_real.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kMaxFd = 65536;
constexpr double kBytesPerSecond = 32000.0;
constexpr int kMicPeriod = 320;
constexpr int kSpkPeriod = 640;
constexpr int kDeviceCount = 2;
constexpr unsigned char kNoDevice = 0;
constexpr unsigned char kInternal = 0xFF;  // a simulator descriptor

struct Settings {
    int echo, gate, detect, dsens, micflag;
};

struct State {
    bool ready;
    // Per descriptor: kNoDevice, kInternal, or 1 + the device's row.
    unsigned char slot[kMaxFd];
    char paths[kDeviceCount][4096];  // plain arrays: constant-initialised before any call
    int speakerFd = -1, micFd = -1;
    // Injected failures.
    bool failDspOpen, failPcmOpen, failBits, failChannels, failRate, failRead, failWrite;
    int forceBits = -1, forceChannels = -1, forceRate = -1;
    int failPcmNr = -1;
    // Microphone.
    bool micStarted;
    double micStart;
    uint64_t micBytes;         // bytes delivered so far
    long micPeriodLimit = -1;  // -1: no limit
    // Loudspeaker.
    double spkQueued;  // bytes waiting in the device
    double spkLast;    // time of the last drain update
    double spkCapacity;
    bool spkStarted;
    // Echo path: the loudspeaker's left channel by sample written.
    long echoDelay = -1;  // samples; -1: no echo
    int echoPercent;
    uint64_t spkSamples;
    int16_t spkHistory[1 << 16];
};

State g;
Settings g_settings;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// One simulated device: its camera path, the name the log gives it, its
// injected open failure and its handlers (-1 with errno set on failure).
struct AudioDevice {
    const char *path;
    const char *name;
    bool State::*failOpen;
    void (*opened)();
    int (*ioctl)(const AudioDevice &d, unsigned long req, int *arg);
    ssize_t (*read)(const AudioDevice &d, void *buf, size_t n);
    ssize_t (*write)(const AudioDevice &d, const void *buf, size_t n);
};

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleepUntil(double t)
{
    for (;;) {
        double d = t - now();
        if (d <= 0)
            return;
        struct timespec ts;
        ts.tv_sec = (time_t)d;
        ts.tv_nsec = (long)((d - ts.tv_sec) * 1e9);
        nanosleep(&ts, nullptr);
    }
}

void logLine(const char *fmt, ...)
{
    char buf[512];
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int n = snprintf(buf, sizeof buf, "%ld.%06ld ", (long)ts.tv_sec, ts.tv_nsec / 1000);
    va_list ap;
    va_start(ap, fmt);
    n += vsnprintf(buf + n, sizeof buf - n, fmt, ap);
    va_end(ap);
    if (n >= (int)sizeof buf - 1)
        n = sizeof buf - 2;
    buf[n++] = '\n';
    sim_log_append("AUDIOSIM_LOG", buf, (size_t)n);
}

// Keeps a simulator descriptor safe from the daemon's close-everything step.
int internalFd(int fd)
{
    if (fd >= 0 && fd < kMaxFd)
        g.slot[fd] = kInternal;
    return fd;
}

void parseFailures(const char *spec)
{
    SimFaultRule rules[32];
    int n = sim_fault_parse(spec, rules, 32);
    for (int i = 0; i < n; i++) {
        const SimFaultRule &r = rules[i];
        const char *key = r.name;
        int value = (int)r.value;
        if (!strcmp(key, "dsp_open"))
            g.failDspOpen = true;
        else if (!strcmp(key, "pcm_open"))
            g.failPcmOpen = true;
        else if (!strcmp(key, "dsp_read"))
            g.failRead = true;
        else if (!strcmp(key, "dsp_write"))
            g.failWrite = true;
        else if (!strcmp(key, "pcm_ioctl"))
            g.failPcmNr = value;
        else if (!strcmp(key, "bits"))
            (r.hasValue ? g.forceBits = value : (g.failBits = true, 0));
        else if (!strcmp(key, "channels"))
            (r.hasValue ? g.forceChannels = value : (g.failChannels = true, 0));
        else if (!strcmp(key, "rate"))
            (r.hasValue ? g.forceRate = value : (g.failRate = true, 0));
    }
}

Settings readSettings()
{
    // Raw reads into a static buffer: the simulator allocates nothing per
    // call, so it does not blur heap counts taken of the daemon.
    Settings s{0, 0, 0, 0, 0};
    const char *p = getenv("AUDIOSIM_PCM");
    if (!p)
        return s;
    int fd = sim_real_open(p, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    static char text[1024];
    ssize_t n = sim_real_read(fd, text, sizeof text - 1);
    sim_real_close(fd);
    text[n > 0 ? n : 0] = '\0';
    struct Key {
        const char *name;
        int *field;
    };
    const Key keys[] = {
        {"echo", &s.echo}, {"gate", &s.gate}, {"detect", &s.detect}, {"dsens", &s.dsens}, {"micflag", &s.micflag}};
    for (char *line = text; line && *line;) {
        char *next = strchr(line, '\n');
        if (next)
            *next++ = '\0';
        char *eq = strchr(line, '=');
        for (const Key &k : keys)
            if (eq && (size_t)(eq - line) == strlen(k.name) && !strncmp(line, k.name, eq - line))
                *k.field = (int)strtol(eq + 1, nullptr, 0);
        line = next;
    }
    return s;
}

// ---- /dev/dsp ----

int dspIoctl(const AudioDevice &, unsigned long req, int *arg)
{
    struct Row {
        unsigned long req;
        const char *name;
        bool fail;
        int force;
    };
    const Row rows[] = {
        {SOUND_PCM_WRITE_BITS, "SOUND_PCM_WRITE_BITS", g.failBits, g.forceBits},
        {SOUND_PCM_WRITE_CHANNELS, "SOUND_PCM_WRITE_CHANNELS", g.failChannels, g.forceChannels},
        {SOUND_PCM_WRITE_RATE, "SOUND_PCM_WRITE_RATE", g.failRate, g.forceRate},
    };
    for (const Row &r : rows) {
        if (r.req != req)
            continue;
        int asked = arg ? *arg : -1;
        if (r.fail || !arg) {
            logLine("ioctl dsp %s %d -> -1 EINVAL%s", r.name, asked, r.fail ? " (injected)" : "");
            errno = EINVAL;
            return -1;
        }
        if (r.force >= 0)
            *arg = r.force;
        logLine("ioctl dsp %s %d -> 0 value=%d", r.name, asked, *arg);
        return 0;
    }
    logLine("ioctl dsp 0x%lx -> -1 EINVAL (unsupported)", req);
    errno = EINVAL;
    return -1;
}

// Fills `n` bytes of microphone data starting at byte position `pos`.
size_t micSource(unsigned char *out, size_t n, uint64_t pos);

// Adds the echo of the loudspeaker to the left samples of whole stereo
// frames from byte position `pos` on.
void addEcho(unsigned char *out, size_t n, uint64_t pos)
{
    if (g.echoDelay < 0 || pos % 4 != 0)
        return;
    for (size_t i = 0; i + 3 < n; i += 4) {
        uint64_t sample = (pos + i) / 4;
        if (sample < (uint64_t)g.echoDelay)
            continue;
        uint64_t heard = sample - (uint64_t)g.echoDelay;
        if (heard >= g.spkSamples || g.spkSamples - heard > (1u << 16))
            continue;
        int16_t mic;
        memcpy(&mic, out + i, 2);
        long v = mic + (long)g.spkHistory[heard & 0xFFFF] * g.echoPercent / 100;
        int16_t mixed = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        memcpy(out + i, &mixed, 2);
    }
}

size_t micFill(unsigned char *out, size_t n, uint64_t pos)
{
    size_t got = micSource(out, n, pos);
    addEcho(out, got, pos);
    return got;
}

size_t micSource(unsigned char *out, size_t n, uint64_t pos)
{
    if (g.micFd >= 0) {
        ssize_t got = pread(g.micFd, out, n, (off_t)pos);
        return got > 0 ? (size_t)got : 0;
    }
    // Generator: whole stereo frames of 4 bytes.
    for (size_t i = 0; i < n; i++) {
        uint64_t b = pos + i;
        uint32_t frame = (uint32_t)(b / 4);
        int16_t s = (b % 4) < 2 ? audiosim_gen_left(frame) : audiosim_gen_right(frame);
        uint16_t u = (uint16_t)s;
        out[i] = (b % 2) == 0 ? (unsigned char)(u & 0xFF) : (unsigned char)(u >> 8);
    }
    return n;
}

ssize_t dspRead(const AudioDevice &, void *buf, size_t n)
{
    if (g.failRead) {
        logLine("read dsp %zu -> -1 EIO (injected)", n);
        errno = EIO;
        return -1;
    }
    if (!g.micStarted) {
        g.micStarted = true;
        g.micStart = now();
    }
    size_t want = n;
    if (g.micPeriodLimit >= 0) {
        uint64_t limit = (uint64_t)g.micPeriodLimit * kMicPeriod;
        want = g.micBytes >= limit ? 0 : (size_t)std::min<uint64_t>(n, limit - g.micBytes);
    }
    // The read returns when its last byte has been captured.
    double ready = g.micStart + (double)(g.micBytes + want) / kBytesPerSecond;
    pthread_mutex_unlock(&g_lock);
    sleepUntil(ready);
    pthread_mutex_lock(&g_lock);
    size_t got = micFill((unsigned char *)buf, want, g.micBytes);
    uint64_t period = g.micBytes / kMicPeriod;
    g.micBytes += got;
    logLine("read dsp %zu -> %zu period=%llu", n, got, (unsigned long long)period);
    return (ssize_t)got;
}

void spkDrain(double t)
{
    if (!g.spkStarted) {
        g.spkStarted = true;
        g.spkLast = t;
    }
    double played = (t - g.spkLast) * kBytesPerSecond;
    g.spkLast = t;
    if (played > g.spkQueued && g.spkQueued > 0)
        logLine("underrun dsp idle=%.1fms", (played - g.spkQueued) / kBytesPerSecond * 1000);
    g.spkQueued = played >= g.spkQueued ? 0 : g.spkQueued - played;
}

ssize_t dspWrite(const AudioDevice &, const void *buf, size_t n)
{
    if (g.failWrite) {
        logLine("write dsp %zu -> -1 EIO (injected)", n);
        errno = EIO;
        return -1;
    }
    spkDrain(now());
    double over = g.spkQueued + (double)n - g.spkCapacity;
    if (over > 0) {
        // Full: block until enough has been played, as OSS does.
        double until = now() + over / kBytesPerSecond;
        pthread_mutex_unlock(&g_lock);
        sleepUntil(until);
        pthread_mutex_lock(&g_lock);
        spkDrain(now());
    }
    double before = g.spkQueued;
    g.spkQueued += (double)n;
    if (g.speakerFd >= 0)
        sim_real_write(g.speakerFd, buf, n);
    for (size_t i = 0; i + 3 < n; i += 4) {
        int16_t left;
        memcpy(&left, (const unsigned char *)buf + i, 2);
        g.spkHistory[g.spkSamples++ & 0xFFFF] = left;
    }
    logLine("write dsp %zu -> %zu periods=%zu queued=%.0f%s", n, n, n / kSpkPeriod, before, over > 0 ? " blocked" : "");
    return (ssize_t)n;
}

// ---- /dev/pcm_test ----

void pcmOpened() { g_settings = readSettings(); }

int pcmIoctl(const AudioDevice &, unsigned long req, int *arg)
{
    struct Row {
        unsigned nr;
        const char *name;
        int value;
    };
    const Row rows[] = {
        {0x20, "echo", g_settings.echo},   {0x26, "gate", g_settings.gate},       {0x24, "detect", g_settings.detect},
        {0x25, "dsens", g_settings.dsens}, {0x83, "micflag", g_settings.micflag},
    };
    for (const Row &r : rows) {
        if (PCM_IOR(r.nr) != req)
            continue;
        if ((int)r.nr == g.failPcmNr || !arg) {
            logLine("ioctl pcm_test 0x%x %s -> -1 EIO%s", r.nr, r.name, arg ? " (injected)" : "");
            errno = EIO;
            return -1;
        }
        *arg = r.value;
        logLine("ioctl pcm_test 0x%x %s -> 0 value=%d", r.nr, r.name, r.value);
        return 0;
    }
    logLine("ioctl pcm_test 0x%lx -> -1 ENOTTY", req);
    errno = ENOTTY;
    return -1;
}

// A node without data: reads and writes are refused.
ssize_t refuseRead(const AudioDevice &d, void *, size_t n)
{
    logLine("read %s %zu -> -1 EINVAL", d.name, n);
    errno = EINVAL;
    return -1;
}

ssize_t refuseWrite(const AudioDevice &d, const void *, size_t n)
{
    logLine("write %s %zu -> -1 EINVAL", d.name, n);
    errno = EINVAL;
    return -1;
}

// ---- the device table ----

const AudioDevice kDevices[kDeviceCount] = {
    {AUDIO_DSP_DEVICE, "dsp", &State::failDspOpen, nullptr, dspIoctl, dspRead, dspWrite},
    {AUDIO_PCM_CONTROL_NODE, "pcm_test", &State::failPcmOpen, pcmOpened, pcmIoctl, refuseRead, refuseWrite},
};

void init()
{
    if (g.ready)
        return;
    for (int i = 0; i < kDeviceCount; i++)
        cam_path(g.paths[i], sizeof g.paths[i], kDevices[i].path);
    const int wflags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (const char *p = getenv("AUDIOSIM_SPEAKER"))
        g.speakerFd = internalFd(sim_real_open(p, wflags, 0644));
    const char *mic = getenv("AUDIOSIM_MIC");
    if (mic && strcmp(mic, "gen") != 0)
        g.micFd = internalFd(sim_real_open(mic, O_RDONLY | O_CLOEXEC));
    if (const char *p = getenv("AUDIOSIM_MIC_PERIODS"))
        g.micPeriodLimit = strtol(p, nullptr, 10);
    int periods = 32;
    if (const char *p = getenv("AUDIOSIM_SPK_PERIODS"))
        periods = atoi(p) > 0 ? atoi(p) : periods;
    g.spkCapacity = (double)periods * kSpkPeriod;
    parseFailures(getenv("AUDIOSIM_FAIL"));
    if (const char *p = getenv("AUDIOSIM_ECHO")) {
        long ms = 0;
        int pct = 0;
        if (sscanf(p, "%ld:%d", &ms, &pct) == 2 && ms >= 0 && ms * 8 < (1 << 16)) {
            g.echoDelay = ms * 8;
            g.echoPercent = pct;
        }
    }
    g.ready = true;
    logLine("audiosim start pid=%d dsp=%s pcm=%s mic=%s", (int)getpid(), g.paths[0], g.paths[1], mic ? mic : "gen");
}

struct Guard {
    Guard()
    {
        pthread_mutex_lock(&g_lock);
        init();
    }
    ~Guard() { pthread_mutex_unlock(&g_lock); }
};

// The device behind a descriptor, or null.
const AudioDevice *deviceOf(int fd)
{
    unsigned char s = (fd >= 0 && fd < kMaxFd) ? g.slot[fd] : kNoDevice;
    return s != kNoDevice && s != kInternal ? &kDevices[s - 1] : nullptr;
}

}  // namespace

int sim_open_device(const char *path, int flags)
{
    Guard guard;
    int row = -1;
    for (int i = 0; i < kDeviceCount && row < 0; i++)
        if (!strcmp(g.paths[i], path))
            row = i;
    if (row < 0)
        return SIM_NOT_A_DEVICE;
    const AudioDevice &d = kDevices[row];
    if (g.*d.failOpen) {
        logLine("open %s flags=0x%x -> -1 ENOENT (injected)", d.name, flags);
        errno = ENOENT;
        return -1;
    }
    int fd = sim_real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd >= 0 && fd < kMaxFd)
        g.slot[fd] = (unsigned char)(row + 1);
    if (d.opened)
        d.opened();
    logLine("open %s flags=0x%x -> %d", d.name, flags, fd);
    return fd;
}

extern "C" {

int close(int fd)
{
    Guard guard;
    if (fd >= 0 && fd < kMaxFd && g.slot[fd] == kInternal) {
        logLine("close %d -> 0 (simulator descriptor kept)", fd);
        return 0;
    }
    const AudioDevice *d = deviceOf(fd);
    int rc = sim_real_close(fd);
    if (d) {
        g.slot[fd] = kNoDevice;
        logLine("close %s %d -> %d", d->name, fd, rc);
    }
    return rc;
}

ssize_t read(int fd, void *buf, size_t n)
{
    {
        Guard guard;
        if (const AudioDevice *d = deviceOf(fd))
            return d->read(*d, buf, n);
    }
    return sim_real_read(fd, buf, n);
}

ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen) { return read(fd, buf, n); }

ssize_t write(int fd, const void *buf, size_t n)
{
    {
        Guard guard;
        if (const AudioDevice *d = deviceOf(fd))
            return d->write(*d, buf, n);
    }
    return sim_real_write(fd, buf, n);
}

int ioctl(int fd, unsigned long req, ...)
{
    va_list ap;
    va_start(ap, req);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    {
        Guard guard;
        if (const AudioDevice *d = deviceOf(fd))
            return d->ioctl(*d, req, (int *)arg);
    }
    return sim_real_ioctl(fd, req, arg);
}

void audiosim_reload(void)
{
    pthread_mutex_lock(&g_lock);
    if (g.ready) {
        for (int fd : {g.speakerFd, g.micFd})
            if (fd >= 0)
                sim_real_close(fd);
    }
    memset(g.slot, 0, sizeof g.slot);
    g = State();
    g_settings = Settings{0, 0, 0, 0, 0};
    init();
    pthread_mutex_unlock(&g_lock);
}

}  // extern "C"
