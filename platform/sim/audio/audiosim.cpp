/* Simulator of the camera's OSS audio device /dev/dsp and of its driver's
 * control node /dev/pcm_test.
 *
 * There is no OSS driver (and no CUSE) on the build machines, so this is an
 * LD_PRELOAD interposer: it catches open, ioctl, read, write and close on the
 * two device paths, resolved under CAM_ROOT, and lets every other call through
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
 * own descriptors (log, speaker capture, microphone file) survive because
 * close() of them is ignored.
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
 *   AUDIOSIM_FAIL     comma list of injected failures:
 *                     dsp_open, pcm_open, bits, channels, rate (ioctl fails),
 *                     bits=N, channels=N, rate=N (the driver changes the value),
 *                     pcm_ioctl=NR (that private read fails), dsp_read, dsp_write (EIO)
 */
#include "audiosim_gen.h"

#include "audio_driver.h"
#include "cam_path.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

enum Kind : unsigned char { NONE, DSP, PCM, INTERNAL };

constexpr int kMaxFd = 65536;
constexpr double kBytesPerSecond = 32000.0;
constexpr int kMicPeriod = 320;
constexpr int kSpkPeriod = 640;

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using close_fn = int (*)(int);
using read_fn = ssize_t (*)(int, void *, size_t);
using write_fn = ssize_t (*)(int, const void *, size_t);
using ioctl_fn = int (*)(int, unsigned long, ...);

struct Real {
    open_fn open;
    openat_fn openat;
    close_fn close;
    read_fn read;
    write_fn write;
    ioctl_fn ioctl;
};

struct Settings {
    int echo, gate, detect, dsens, micflag;
};

struct State {
    bool ready;
    Real real;
    Kind kind[kMaxFd];
    char dspPath[4096], pcmPath[4096];  // plain arrays: constant-initialised before any call
    int logFd = -1, speakerFd = -1, micFd = -1;
    // Injected failures.
    bool failDspOpen, failPcmOpen, failBits, failChannels, failRate, failRead, failWrite;
    int forceBits = -1, forceChannels = -1, forceRate = -1;
    int failPcmNr = -1;
    // Microphone.
    bool micStarted;
    double micStart;
    uint64_t micBytes;          // bytes delivered so far
    long micPeriodLimit = -1;   // -1: no limit
    // Loudspeaker.
    double spkQueued;           // bytes waiting in the device
    double spkLast;             // time of the last drain update
    double spkCapacity;
    bool spkStarted;
    // Echo path: the loudspeaker's left channel by sample written.
    long echoDelay = -1;        // samples; -1: no echo
    int echoPercent;
    uint64_t spkSamples;
    int16_t spkHistory[1 << 16];
};

State g;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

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
    if (g.logFd < 0)
        return;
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
    g.real.write(g.logFd, buf, n);
}

// Keeps a simulator descriptor safe from the daemon's close-everything step.
int internalFd(int fd)
{
    if (fd >= 0 && fd < kMaxFd)
        g.kind[fd] = INTERNAL;
    return fd;
}

void parseFailures(const char *spec)
{
    if (!spec)
        return;
    std::string s(spec);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(',', pos);
        if (end == std::string::npos)
            end = s.size();
        std::string tok = s.substr(pos, end - pos);
        std::string key = tok.substr(0, tok.find('='));
        bool hasValue = tok.find('=') != std::string::npos;
        int value = hasValue ? (int)strtol(tok.c_str() + key.size() + 1, nullptr, 0) : 0;
        if (key == "dsp_open") g.failDspOpen = true;
        else if (key == "pcm_open") g.failPcmOpen = true;
        else if (key == "dsp_read") g.failRead = true;
        else if (key == "dsp_write") g.failWrite = true;
        else if (key == "pcm_ioctl") g.failPcmNr = value;
        else if (key == "bits") (hasValue ? g.forceBits = value : (g.failBits = true, 0));
        else if (key == "channels") (hasValue ? g.forceChannels = value : (g.failChannels = true, 0));
        else if (key == "rate") (hasValue ? g.forceRate = value : (g.failRate = true, 0));
        pos = end + 1;
    }
}

void init()
{
    if (g.ready)
        return;
    g.real.open = (open_fn)dlsym(RTLD_NEXT, "open");
    g.real.openat = (openat_fn)dlsym(RTLD_NEXT, "openat");
    g.real.close = (close_fn)dlsym(RTLD_NEXT, "close");
    g.real.read = (read_fn)dlsym(RTLD_NEXT, "read");
    g.real.write = (write_fn)dlsym(RTLD_NEXT, "write");
    g.real.ioctl = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    cam_path(g.dspPath, sizeof g.dspPath, AUDIO_DSP_DEVICE);
    cam_path(g.pcmPath, sizeof g.pcmPath, AUDIO_PCM_CONTROL_NODE);
    const int wflags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (const char *p = getenv("AUDIOSIM_LOG"))
        g.logFd = internalFd(g.real.open(p, wflags, 0644));
    if (const char *p = getenv("AUDIOSIM_SPEAKER"))
        g.speakerFd = internalFd(g.real.open(p, wflags, 0644));
    const char *mic = getenv("AUDIOSIM_MIC");
    if (mic && strcmp(mic, "gen") != 0)
        g.micFd = internalFd(g.real.open(mic, O_RDONLY | O_CLOEXEC));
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
    logLine("audiosim start pid=%d dsp=%s pcm=%s mic=%s", (int)getpid(), g.dspPath,
            g.pcmPath, mic ? mic : "gen");
}

struct Guard {
    Guard() { pthread_mutex_lock(&g_lock); init(); }
    ~Guard() { pthread_mutex_unlock(&g_lock); }
};

Kind kindOf(int fd)
{
    return (fd >= 0 && fd < kMaxFd) ? g.kind[fd] : NONE;
}

Settings readSettings()
{
    // Raw reads into a static buffer: the simulator allocates nothing per
    // call, so it does not blur heap counts taken of the daemon.
    Settings s{0, 0, 0, 0, 0};
    const char *p = getenv("AUDIOSIM_PCM");
    if (!p)
        return s;
    int fd = g.real.open(p, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    static char text[1024];
    ssize_t n = g.real.read(fd, text, sizeof text - 1);
    g.real.close(fd);
    text[n > 0 ? n : 0] = '\0';
    struct Key { const char *name; int *field; };
    const Key keys[] = {{"echo", &s.echo}, {"gate", &s.gate}, {"detect", &s.detect},
                        {"dsens", &s.dsens}, {"micflag", &s.micflag}};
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

Settings g_settings;

// Opens one of the simulated devices; -2 when `path` is not one of them.
int openDevice(const char *path, int flags)
{
    if (!path)
        return -2;
    Kind k = !strcmp(g.dspPath, path) ? DSP : !strcmp(g.pcmPath, path) ? PCM : NONE;
    if (k == NONE)
        return -2;
    const char *name = k == DSP ? "dsp" : "pcm_test";
    if ((k == DSP && g.failDspOpen) || (k == PCM && g.failPcmOpen)) {
        logLine("open %s flags=0x%x -> -1 ENOENT (injected)", name, flags);
        errno = ENOENT;
        return -1;
    }
    int fd = g.real.open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd >= 0 && fd < kMaxFd)
        g.kind[fd] = k;
    if (k == PCM)
        g_settings = readSettings();
    logLine("open %s flags=0x%x -> %d", name, flags, fd);
    return fd;
}

int dspIoctl(int fd, unsigned long req, int *arg)
{
    struct Row { unsigned long req; const char *name; bool fail; int force; };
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

int pcmIoctl(int fd, unsigned long req, int *arg)
{
    struct Row { unsigned nr; const char *name; int value; };
    const Row rows[] = {
        {0x20, "echo", g_settings.echo},     {0x26, "gate", g_settings.gate},
        {0x24, "detect", g_settings.detect}, {0x25, "dsens", g_settings.dsens},
        {0x83, "micflag", g_settings.micflag},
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

ssize_t dspRead(int fd, void *buf, size_t n)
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

ssize_t dspWrite(int fd, const void *buf, size_t n)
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
        g.real.write(g.speakerFd, buf, n);
    for (size_t i = 0; i + 3 < n; i += 4) {
        int16_t left;
        memcpy(&left, (const unsigned char *)buf + i, 2);
        g.spkHistory[g.spkSamples++ & 0xFFFF] = left;
    }
    logLine("write dsp %zu -> %zu periods=%zu queued=%.0f%s", n, n, n / kSpkPeriod, before,
            over > 0 ? " blocked" : "");
    return (ssize_t)n;
}

int openCommon(const char *path, int flags, mode_t mode, bool at, int dirfd)
{
    {
        Guard guard;
        int fd = openDevice(path, flags);
        if (fd != -2)
            return fd;
    }
    if (at)
        return g.real.openat(dirfd, path, flags, mode);
    return g.real.open(path, flags, mode);
}

mode_t modeArg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(path, flags, mode, false, AT_FDCWD);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(path, flags, mode, false, AT_FDCWD);
}

int __open_2(const char *path, int flags) { return openCommon(path, flags, 0, false, AT_FDCWD); }
int __open64_2(const char *path, int flags) { return openCommon(path, flags, 0, false, AT_FDCWD); }

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(path, flags, mode, true, dirfd);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(path, flags, mode, true, dirfd);
}

int close(int fd)
{
    Guard guard;
    Kind k = kindOf(fd);
    if (k == INTERNAL) {
        logLine("close %d -> 0 (simulator descriptor kept)", fd);
        return 0;
    }
    int rc = g.real.close(fd);
    if (k == DSP || k == PCM) {
        g.kind[fd] = NONE;
        logLine("close %s %d -> %d", k == DSP ? "dsp" : "pcm_test", fd, rc);
    }
    return rc;
}

ssize_t read(int fd, void *buf, size_t n)
{
    {
        Guard guard;
        Kind k = kindOf(fd);
        if (k == DSP)
            return dspRead(fd, buf, n);
        if (k == PCM) {
            logLine("read pcm_test %zu -> -1 EINVAL", n);
            errno = EINVAL;
            return -1;
        }
    }
    return g.real.read(fd, buf, n);
}

ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen) { return read(fd, buf, n); }

ssize_t write(int fd, const void *buf, size_t n)
{
    {
        Guard guard;
        Kind k = kindOf(fd);
        if (k == DSP)
            return dspWrite(fd, buf, n);
        if (k == PCM) {
            logLine("write pcm_test %zu -> -1 EINVAL", n);
            errno = EINVAL;
            return -1;
        }
    }
    return g.real.write(fd, buf, n);
}

int ioctl(int fd, unsigned long req, ...)
{
    va_list ap;
    va_start(ap, req);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    {
        Guard guard;
        Kind k = kindOf(fd);
        if (k == DSP)
            return dspIoctl(fd, req, (int *)arg);
        if (k == PCM)
            return pcmIoctl(fd, req, (int *)arg);
    }
    return g.real.ioctl(fd, req, arg);
}

// Forgets all state and reads the environment again (for the simulator's own tests,
// which change the environment inside one process).
void audiosim_reload(void)
{
    pthread_mutex_lock(&g_lock);
    if (g.ready) {
        for (int fd : {g.logFd, g.speakerFd, g.micFd})
            if (fd >= 0)
                g.real.close(fd);
    }
    Real real = g.real;
    memset(g.kind, 0, sizeof g.kind);
    g = State();
    g.real = real;
    g_settings = Settings{0, 0, 0, 0, 0};
    init();
    pthread_mutex_unlock(&g_lock);
}

} // extern "C"
