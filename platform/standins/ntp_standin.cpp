// exeNtp: a stand-in for the camera's NTP client, an SNTP client (RFC 4330).
//
// It records its call in the stand-in journal, reads the zone the camera
// stored ("timezone_diff", "timezone_index", "timezone_daylightsaving") and
// the servers ("TimeSetting.ntp.ntpServerLoc1", "...Loc2") from the NVRAM
// store, asks the first server that answers on UDP port 123 and writes what
// it learnt to the camera file /tmp/exeNtp.state (written aside and renamed),
// one "name=value" per line:
//   server, stratum, time (the server's transmit time, Unix seconds),
//   offset (server minus local clock, seconds), zone, index, dst, answers
// or "error=..." when no server answered.  It never sets the clock.  It stays
// up, asking again every STANDIN_NTP_POLL seconds (default 64), until a
// signal ends it.
#include "standin_journal.h"

#include "cam_path.h"
#include "nvram.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kNtpToUnix = 2208988800.0;  // seconds from 1900 to 1970

double wallNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void putStamp(unsigned char *p, double unixTime)
{
    double t = unixTime + kNtpToUnix;
    uint32_t sec = static_cast<uint32_t>(t);
    uint32_t frac = static_cast<uint32_t>((t - sec) * 4294967296.0);
    uint32_t be[2] = {htonl(sec), htonl(frac)};
    memcpy(p, be, 8);
}

double getStamp(const unsigned char *p)
{
    uint32_t be[2];
    memcpy(be, p, 8);
    return ntohl(be[0]) - kNtpToUnix + ntohl(be[1]) / 4294967296.0;
}

struct Answer {
    int stratum = -1;
    double time = 0, offset = 0;
};

// One request and its answer, within about three seconds.
bool ask(const std::string &server, Answer *out)
{
    struct addrinfo hints = {}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(server.c_str(), "123", &hints, &res) != 0 || !res)
        return false;
    int fd = socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = false;
    for (int attempt = 0; fd >= 0 && attempt < 3 && !ok; attempt++) {
        unsigned char req[48] = {0x23};  // LI 0, version 4, mode 3 (client)
        double t1 = wallNow();
        putStamp(req + 40, t1);
        if (sendto(fd, req, sizeof req, 0, res->ai_addr, res->ai_addrlen) != sizeof req)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        unsigned char ans[68];
        ssize_t n = recv(fd, ans, sizeof ans, 0);
        double t4 = wallNow();
        // A server's answer (mode 4) to this request (our transmit stamp
        // echoed as its originate stamp).
        if (n < 48 || (ans[0] & 7) != 4 || memcmp(ans + 24, req + 40, 8) != 0)
            continue;
        double t2 = getStamp(ans + 32), t3 = getStamp(ans + 40);
        out->stratum = ans[1];
        out->time = t3;
        out->offset = ((t2 - t1) + (t3 - t4)) / 2;
        ok = true;
    }
    if (fd >= 0)
        close(fd);
    freeaddrinfo(res);
    return ok;
}

std::string key(const char *name)
{
    const char *v = nvram_safe_get(name);
    return v ? v : "";
}

void writeState(const std::string &text)
{
    std::string path = camPath("/tmp/exeNtp.state"), aside = path + ".new";
    FILE *f = fopen(aside.c_str(), "we");
    if (!f)
        return;
    fputs(text.c_str(), f);
    if (fclose(f) == 0)
        rename(aside.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args{"exeNtp"};
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    if (!standin_record(args, nullptr)) {
        fprintf(stderr, "exeNtp: cannot write the stand-in journal\n");
        return 127;
    }
    const char *pollText = getenv("STANDIN_NTP_POLL");
    int pollSeconds = pollText && atoi(pollText) > 0 ? atoi(pollText) : 64;
    for (int answers = 0;;) {
        std::string zone = key("timezone_diff"), index = key("timezone_index"), dst = key("timezone_daylightsaving");
        std::string state, tail = "zone=" + zone + "\nindex=" + index + "\ndst=" + dst + "\n";
        Answer a;
        std::string server;
        for (const char *k : {"TimeSetting.ntp.ntpServerLoc1", "TimeSetting.ntp.ntpServerLoc2"}) {
            std::string s = key(k);
            if (!s.empty() && ask(s, &a)) {
                server = s;
                break;
            }
        }
        char line[160];
        if (server.empty()) {
            state = "error=no server answered\n" + tail;
        } else {
            answers++;
            snprintf(line, sizeof line, "stratum=%d\ntime=%.6f\noffset=%.6f\nanswers=%d\n", a.stratum, a.time, a.offset,
                     answers);
            state = "server=" + server + "\n" + line + tail;
        }
        writeState(state);
        sleep(static_cast<unsigned>(pollSeconds));
    }
}
