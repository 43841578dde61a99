// Stand-in for the maker's platform utility routines.
//
// File routines resolve camera paths through cam_path().  When MAKERUTIL_JOURNAL
// names a file, every driver-file write is appended to it as "path<TAB>text",
// so tests can check the order of writes across files.
#include "maker_util.h"

#include "cam_path.h"
#include "fd_io.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives camera programs small system helpers for driver files, processes, commands, file copies,
// the clock and interface addresses. Most exported functions are thin layers over the internal
// ones: both driver-file writers meet in writeText, which journals the text before it opens the
// target, both readers meet in readText, and the process calls meet in findAll, which scans /proc
// afresh each time. Nothing is remembered between calls, so every answer reflects the system at
// that moment. Functions that return text set the caller's buffer to an empty string before they
// start work.
void journal(const char *path, const char *text)
{
    const char *j = getenv("MAKERUTIL_JOURNAL");
    if (!j || !*j)
        return;
    std::string line = std::string(path) + "\t" + text + "\n";
    int fd = open(camPath(j).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        fd_write_all(fd, line.data(), line.size());
        close(fd);
    }
}

// The journal line is added before the target is opened, so an attempt that then fails is recorded
// as well.
int writeText(const char *path, const char *text)
{
    if (!path || !text)
        return -1;
    journal(path, text);
    // O_TRUNC matters when a shorter text follows a longer one: writing "40" over "-12" without it
    // would leave "402".
    int fd = open(camPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = fd_write_all(fd, text, strlen(text));
    // close() stands first so that the descriptor is released even when the write failed; an error
    // reported only at close also counts as a failure.
    return (close(fd) == 0 && ok) ? 0 : -1;
}

// Reads the whole file; -1 when it cannot be read or does not fit in size-1 bytes.
int readText(const char *path, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    if (!path)
        return -1;
    int fd = open(camPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t len = 0;
    for (;;) {
        // The buffer is full with one byte kept for the terminator, so a one-byte probe tells an
        // exact fit from a longer file. With size 25, a 24-byte file probes 0 bytes and is
        // accepted, while a 25-byte file yields one more and is refused.
        if (len == size - 1) {
            char extra;
            ssize_t more = read(fd, &extra, 1);
            close(fd);
            if (more != 0) {
                buf[0] = '\0';
                return -1;  // larger than the buffer: refuse rather than cut
            }
            break;
        }
        ssize_t n = read(fd, buf + len, size - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            buf[0] = '\0';
            return -1;
        }
        if (n == 0) {
            close(fd);
            break;
        }
        len += static_cast<size_t>(n);
    }
    buf[len] = '\0';
    return 0;
}

// Strips the whole run of line ends, not just one: "a\r\n\n" becomes "a". Spaces and tabs stay.
void chompNewlines(char *buf)
{
    size_t len = strlen(buf);
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r'))
        buf[--len] = '\0';
}

// The name a process runs under: its comm, or the base name of argv[0]
// (comm is cut at 15 characters by the kernel).
bool processHasName(const char *pidDir, const char *name)
{
    char path[64], text[256];
    snprintf(path, sizeof path, "/proc/%s/stat", pidDir);
    FILE *f = fopen(path, "re");
    if (!f)
        return false;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    // The stat line reads "pid (name) state ...", and the name may itself contain ')', so the
    // search runs from the right: in "42 (a) b) Z" only the last parenthesis precedes the state.
    const char *close = strrchr(text, ')');
    if (close && close[1] == ' ' && close[2] == 'Z')
        return false;  // a zombie no longer runs
    snprintf(path, sizeof path, "/proc/%s/comm", pidDir);
    if ((f = fopen(path, "re"))) {
        n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = '\0';
        chompNewlines(text);
        if (strcmp(text, name) == 0)
            return true;
    }
    snprintf(path, sizeof path, "/proc/%s/cmdline", pidDir);
    if ((f = fopen(path, "re"))) {
        n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = '\0';
        // The arguments in cmdline are separated by NUL bytes, so the string functions see only
        // argv[0]: "/usr/sbin/foo", NUL, "-d" gives "foo". An empty cmdline, as kernel threads
        // have, is excluded by the n > 0 test.
        const char *base = strrchr(text, '/');
        base = base ? base + 1 : text;
        if (n > 0 && strcmp(base, name) == 0)
            return true;
    }
    return false;
}

// Collects the ids in directory order. A process that exits during the scan is simply left out,
// because its /proc files can no longer be opened.
std::vector<int> findAll(const char *name)
{
    std::vector<int> pids;
    if (!name || !*name)
        return pids;
    DIR *d = opendir("/proc");
    if (!d)
        return pids;
    int self = getpid();
    while (struct dirent *e = readdir(d)) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        int pid = atoi(e->d_name);
        if (pid != self && processHasName(e->d_name, name))
            pids.push_back(pid);
    }
    closedir(d);
    return pids;
}

}  // namespace

extern "C" {

int generic_procfile_write(const char *path, int value)
{
    // The longest int, -2147483648, takes 11 characters and a terminator, so 16 bytes always
    // suffice.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return writeText(path, text);
}

int generic_procfile_write_string(const char *path, const char *text) { return writeText(path, text); }

int generic_procfile_read(const char *path, char *buf, size_t size) { return readText(path, buf, size); }

int generic_procfile_get(const char *path, char *buf, size_t size)
{
    if (readText(path, buf, size) != 0)
        return -1;
    chompNewlines(buf);
    return 0;
}

// Only the output decides the result; the command's exit status is not looked at. An empty first
// line succeeds with "", whereas no output at all gives -1.
int generic_get_string2(const char *command, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    if (!command)
        return -1;
    // Callers pass fixed command lines only (no settings values in them).
    FILE *p = popen(command, "r");
    if (!p)
        return -1;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len = getline(&line, &cap, p);
    // Drain the rest so the command is not killed by SIGPIPE mid-way.
    char sink[256];
    while (fread(sink, 1, sizeof sink, p) > 0) {
    }
    pclose(p);
    int rc = -1;
    if (len > 0) {
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = '\0';
        // Strictly less, because the terminator is copied too: a 3-character line fits a 4-byte
        // buffer and a 4-character line is refused whole.
        if (static_cast<size_t>(len) < size) {
            memcpy(buf, line, static_cast<size_t>(len) + 1);
            rc = 0;
        }
    }
    free(line);
    return rc;
}

int CS_ISFileExisted(const char *path) { return path && access(camPath(path).c_str(), F_OK) == 0 ? 1 : 0; }

// Picks the smallest id, so the answer does not depend on the order in which /proc lists its
// entries. 0 can mark "none yet" because no entry in /proc has that id.
int FINDPROCID(const char *name)
{
    std::vector<int> pids = findAll(name);
    int lowest = 0;
    for (int pid : pids)
        if (lowest == 0 || pid < lowest)
            lowest = pid;
    return lowest;
}

int read_pid_from_file(const char *path)
{
    if (!path)
        return 0;
    FILE *f = fopen(camPath(path).c_str(), "re");
    if (!f)
        return 0;
    int pid = 0;
    if (fscanf(f, "%d", &pid) != 1)
        pid = 0;
    fclose(f);
    return pid;
}

// Each wait rescans by name instead of following the first list, so an instance started meanwhile
// is waited for and killed too. Zombies do not count as running, so the call can finish before a
// parent has reaped its child.
int stop_service(const char *name)
{
    std::vector<int> pids = findAll(name);
    for (int pid : pids)
        kill(pid, SIGTERM);
    // Give them two seconds to go, then force the rest.
    for (int waited = 0; waited < 200 && !findAll(name).empty(); waited++)
        usleep(10000);
    for (int pid : findAll(name))
        kill(pid, SIGKILL);
    for (int waited = 0; waited < 100 && !findAll(name).empty(); waited++)
        usleep(10000);
    return findAll(name).empty() ? 0 : -1;
}

int getwirelessEssid(void) { return 0; }

// Monotonic time does not follow changes to the wall clock, so the values suit measuring intervals
// and are not dates.
int sysGettimeofday(struct timeval *tv)
{
    if (!tv)
        return -1;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

// The data goes to dst plus ".part" in the same directory, which keeps the final rename within one
// directory, where it replaces dst in a single step. Any failure after the side file is opened
// removes it and leaves an existing dst as it was.
int copyFile(const char *src, const char *dst)
{
    if (!src || !dst)
        return -1;
    std::string from = camPath(src), to = camPath(dst), tmp = to + ".part";
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!fd_write_all(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    // The output is closed before the rename, so a write error that surfaces only at close still
    // stops dst from being replaced.
    ok = close(out) == 0 && ok;
    if (ok && rename(tmp.c_str(), to.c_str()) == 0)
        return 0;
    unlink(tmp.c_str());
    return -1;
}

int ifc_get_ip(const char *ifname, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    // IFNAMSIZ includes the terminator, so a longer name is refused here; the strncpy below would
    // otherwise cut it and could ask about another interface.
    if (!ifname || strlen(ifname) >= IFNAMSIZ)
        return -1;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    int rc = ioctl(s, SIOCGIFADDR, &ifr);
    close(s);
    if (rc != 0)
        return -1;
    const struct sockaddr_in *sin = reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_addr);
    return inet_ntop(AF_INET, &sin->sin_addr, buf, static_cast<socklen_t>(size)) ? 0 : -1;
}

}  // extern "C"
