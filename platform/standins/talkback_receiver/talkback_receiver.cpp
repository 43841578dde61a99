// Stand-in for the camera web server's talk-back part: takes the PC's voice
// and plays it on the camera's loudspeaker through soundsrv's inbound stream.
//
// Two ways in, as the PC's talk-back speaks them:
//  - RTP: on the inbound channel's TCP control port, "INIT InboundChannel1"
//    is answered with a digest challenge, the INIT with a good digest with an
//    SDP fragment naming the UDP port ("a=dest_port:") to which the PC then
//    sends G.711 over RTP (payload type 8 A-law or 0 mu-law); "TEARDOWN
//    InboundChannel1", or the control connection's end, ends it.
//  - HTTP or HTTPS: one long "POST /cgi-bin/instream.cgi" with Basic credentials,
//    whose body is the G.711 audio (the law the inbound channel's codecType
//    names: "PCMA" A-law, otherwise mu-law, as audio/basic means).
// Logins are the camera's accounts ("UserSetSetting"); one talk-back plays at
// a time, a second is refused while it runs.
//
//   talkback_receiver [--address A] [--control-port P] [--http-port P]
//                     [--https-port P --cert PEM [--key PEM]] [--pipe N] [--dump DIR]
//
// The ports given override the stored ones ("InboundSetting" channel's port,
// 555 when 0; "HTTPSetting" port, 80 when 0; "HTTPSSetting" port, 443 when
// 0).  HTTPS is served only with a certificate and key.  The audio goes to soundsrv on
// pipe N (default 50).  --dump writes what each talk-back brought, as it
// came, to DIR/talkback-<n>.alaw or .mulaw.  Lines on stdout: "ready ...",
// "talkback <n> rtp|http|https <law> from <address>", "refused <how> from <address>:
// <why>", "ended <n> packets <p> bytes <b> dropped <d>".
#include "soundsrv_stream.h"
#include "talkback_conn.h"
#include "talkback_login.h"

#include "record_field.h"
#include "result_codes.h"
#include "settings/accessors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxRequest = 8192;  // a request's head, control or HTTP
constexpr int kRequestSeconds = 10;   // for a connection to send its request
constexpr int kMaxPending = 8;        // connections not yet talking back
constexpr int kMaxLoginFailures = 3;  // per control connection
constexpr size_t kHttpPacket = 800;   // 100 ms of G.711 per inbound packet
const char kRealm[] = "Talk-back";
const char kUploadPath[] = "/cgi-bin/instream.cgi";

volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

using Clock = std::chrono::steady_clock;

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

std::string addressText(const sockaddr_in &a)
{
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

void closeFd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

int listenOn(const std::string &address, int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

int udpOn(in_addr address, int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr = address;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

int localPort(int fd)
{
    sockaddr_in a = {};
    socklen_t n = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0 ? ntohs(a.sin_port) : 0;
}

// An even UDP port for RTP and the next one for RTCP.
bool rtpPair(in_addr address, int *rtp, int *rtcp)
{
    for (int attempt = 0; attempt < 64; attempt++) {
        int fd = udpOn(address, 0);
        const int port = fd >= 0 ? localPort(fd) : 0;
        if (port == 0) {
            closeFd(&fd);
            return false;
        }
        if (port % 2 == 0 && port < 65534) {
            int next = udpOn(address, port + 1);
            if (next >= 0) {
                *rtp = fd;
                *rtcp = next;
                return true;
            }
        }
        closeFd(&fd);
    }
    return false;
}

// The value of a header line of `head` (name without the colon), "" if none.
std::string header(const std::string &head, const char *name)
{
    size_t at = head.find("\r\n");
    const size_t len = strlen(name);
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.size() > len && line[len] == ':' && strncasecmp(line.c_str(), name, len) == 0) {
            size_t v = len + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
                v++;
            return line.substr(v);
        }
        at = end;
    }
    return "";
}

// What the settings store says about the inbound channel and the web server.
struct Stored {
    int controlPort = 555;
    int httpPort = 80;
    int httpsPort = 443;
    std::string uri = "InboundChannel1";
    std::string httpLaw = "PCMU";
};

Stored readSettings()
{
    Stored s;
    InboundSetting inbound;
    if (rl_getInboundChannels(&inbound) == RC_OK && inbound.inboundList.size > 0) {
        const InboundChannel &c = inbound.inboundList.channels[0];
        if (c.port > 0 && c.port < 65536)
            s.controlPort = c.port;
        if (!field_text(c.uri).empty())
            s.uri = field_text(c.uri);
        if (strcasecmp(field_text(c.codecType).c_str(), "PCMA") == 0)
            s.httpLaw = "PCMA";
    }
    HTTPSetting http;
    if (rl_getHTTP(&http) == RC_OK && http.port > 0 && http.port < 65536)
        s.httpPort = http.port;
    HTTPSSetting https;
    if (rl_getHTTPS(&https) == RC_OK && https.port > 0 && https.port < 65536)
        s.httpsPort = https.port;
    return s;
}

// A connection that has not been given the talk-back yet.
struct Pending {
    enum Kind { Control, Http, Https } kind;
    talkback::Conn conn;
    sockaddr_in peer = {};
    std::string in;
    std::string nonce;  // the control connection's digest challenge
    int failures = 0;
    Clock::time_point deadline;
};

// The one talk-back that plays.
struct Talkback {
    enum Kind { Rtp, Http, Https } kind = Rtp;
    int number = 0;
    talkback::Conn control;  // RTP: the control connection; HTTP(S): the upload
    int rtp = -1, rtcp = -1;
    sockaddr_in peer = {};
    std::string law;  // "PCMA" or "PCMU", once known
    SoundsrvStream stream;
    std::string controlIn;  // RTP: requests after the INIT
    uint64_t bodyLeft = 0;  // HTTP: announced body bytes still to come
    bool bodyBounded = false;
    uint32_t seq = 0;
    bool haveRtpSeq = false;
    uint16_t lastRtpSeq = 0;
    uint32_t rtpCycles = 0;
    FILE *dump = nullptr;
    uint64_t packets = 0, bytes = 0, dropped = 0;
};

class Receiver {
public:
    Receiver(std::string address, int controlPort, int httpPort, int httpsPort, SSL_CTX *tls, int pipe,
             std::string dumpDir, Stored stored)
        : address_(std::move(address)), controlPort_(controlPort), httpPort_(httpPort), httpsPort_(httpsPort),
          tls_(tls), pipe_(pipe), dumpDir_(std::move(dumpDir)), stored_(std::move(stored))
    {
    }

    bool listen()
    {
        controlListen_ = listenOn(address_, controlPort_);
        httpListen_ = listenOn(address_, httpPort_);
        if (tls_)
            httpsListen_ = listenOn(address_, httpsPort_);
        if (controlListen_ < 0 || httpListen_ < 0 || (tls_ && httpsListen_ < 0)) {
            fprintf(stderr, "talkback_receiver: cannot listen on %s:%d, :%d%s\n", address_.c_str(), controlPort_,
                    httpPort_, tls_ ? (" and :" + std::to_string(httpsPort_)).c_str() : "");
            return false;
        }
        if (tls_)
            say("ready control %d http %d https %d", localPort(controlListen_), localPort(httpListen_),
                localPort(httpsListen_));
        else
            say("ready control %d http %d", localPort(controlListen_), localPort(httpListen_));
        return true;
    }

    void run()
    {
        while (!g_stop) {
            std::vector<pollfd> fds;
            fds.push_back({controlListen_, POLLIN, 0});
            fds.push_back({httpListen_, POLLIN, 0});
            fds.push_back({httpsListen_, POLLIN, 0});  // none without TLS: poll passes over -1
            for (const auto &p : pending_)
                fds.push_back({p->conn.fd(), POLLIN, 0});
            const size_t sessionAt = fds.size();
            if (tb_)
                for (int fd : {tb_->control.fd(), tb_->rtp, tb_->rtcp, tb_->stream.outFd()})
                    if (fd >= 0)
                        fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
                break;
            if (fds[0].revents)
                accept(Pending::Control);
            if (fds[1].revents)
                accept(Pending::Http);
            if (fds[2].revents)
                accept(Pending::Https);
            for (size_t i = 3; i < sessionAt; i++)
                if (fds[i].revents)
                    readPending(fds[i].fd);
            for (size_t i = sessionAt; i < fds.size() && tb_; i++)
                if (fds[i].revents)
                    readTalkback(fds[i].fd);
            expire();
        }
        endTalkback("stopped");
        pending_.clear();
        closeFd(&controlListen_);
        closeFd(&httpListen_);
        closeFd(&httpsListen_);
    }

private:
    void accept(Pending::Kind kind)
    {
        sockaddr_in peer = {};
        socklen_t n = sizeof peer;
        const int listener = kind == Pending::Control ? controlListen_
                             : kind == Pending::Http  ? httpListen_
                                                      : httpsListen_;
        const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (pending_.size() >= static_cast<size_t>(kMaxPending)) {
            close(fd);
            return;
        }
        auto p = std::make_unique<Pending>();
        p->kind = kind;
        p->conn = talkback::Conn(fd, kind == Pending::Https ? tls_ : nullptr);
        p->peer = peer;
        p->deadline = Clock::now() + std::chrono::seconds(kRequestSeconds);
        pending_.push_back(std::move(p));
    }

    void drop(Pending *p)
    {
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [p](const std::unique_ptr<Pending> &q) { return q.get() == p; }),
                       pending_.end());
    }

    void expire()
    {
        const auto now = Clock::now();
        std::vector<Pending *> late;
        for (auto &p : pending_)
            if (now > p->deadline)
                late.push_back(p.get());
        for (Pending *p : late)
            drop(p);
    }

    void readPending(int fd)
    {
        Pending *p = nullptr;
        for (auto &q : pending_)
            if (q->conn.fd() == fd)
                p = q.get();
        if (!p)
            return;
        // Read all there is: TLS may hold more than the socket shows.
        char buf[4096];
        ssize_t n;
        while ((n = p->conn.receive(buf, sizeof buf)) > 0 && p->in.size() <= kMaxRequest)
            p->in.append(buf, static_cast<size_t>(n));
        if (n == 0 || n == -2) {
            drop(p);
            return;
        }
        for (;;) {
            const size_t end = p->in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (p->in.size() > kMaxRequest)
                    drop(p);
                return;
            }
            std::string head = p->in.substr(0, end + 2);
            p->in.erase(0, end + 4);
            const bool keep = p->kind == Pending::Control ? controlRequest(p, head) : httpRequest(p, head);
            if (!keep)
                return;  // p is gone: dropped or talking back
        }
    }

    // One request on a control connection; false once p is gone.
    bool controlRequest(Pending *p, const std::string &head)
    {
        char method[16] = "", uri[64] = "";
        if (sscanf(head.c_str(), "%15s %63s", method, uri) != 2) {
            p->conn.sendAll("RTSP/1.0 400 Bad Request\r\n\r\n");
            drop(p);
            return false;
        }
        if (strcmp(method, "TEARDOWN") == 0)
            return true;  // nothing of this connection runs
        if (strcmp(method, "INIT") != 0) {
            p->conn.sendAll("RTSP/1.0 405 Method Not Allowed\r\n\r\n");
            return true;
        }
        if (uri != stored_.uri) {
            p->conn.sendAll("RTSP/1.0 404 Not Found\r\n\r\n");
            return true;
        }
        const std::string auth = header(head, "Authorization");
        const bool digest = strncasecmp(auth.c_str(), "Digest ", 7) == 0;
        if (!digest || !talkback::digestLogin(auth.substr(7), "INIT", uri, kRealm, p->nonce)) {
            if (digest || !auth.empty()) {
                say("refused rtp from %s: wrong user or password", addressText(p->peer).c_str());
                if (++p->failures >= kMaxLoginFailures) {
                    drop(p);
                    return false;
                }
            }
            // Each challenge's nonce is good for one answer.
            p->nonce = talkback::newNonce();
            p->conn.sendAll("RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"" + std::string(kRealm) +
                            "\", nonce=\"" + p->nonce + "\"\r\n\r\n");
            return true;
        }
        if (tb_) {
            say("refused rtp from %s: a talk-back is playing", addressText(p->peer).c_str());
            p->conn.sendAll("RTSP/1.0 503 Service Unavailable\r\n\r\n");
            return true;
        }
        int rtp = -1, rtcp = -1;
        in_addr local = {};
        inet_pton(AF_INET, address_.c_str(), &local);
        if (!rtpPair(local, &rtp, &rtcp)) {
            p->conn.sendAll("RTSP/1.0 500 Internal Server Error\r\n\r\n");
            return true;
        }
        const std::string sdp = "v=0\r\no=- 0 0 IN IP4 " + address_ + "\r\ns=Talk-back\r\nc=IN IP4 " + address_ +
                                "\r\nt=0 0\r\nm=audio 0 RTP/AVP 8 0\r\na=rtpmap:8 PCMA/8000\r\n"
                                "a=rtpmap:0 PCMU/8000\r\na=dest_port:" +
                                std::to_string(localPort(rtp)) + "\r\n";
        if (!p->conn.sendAll("RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\nContent-Length: " +
                             std::to_string(sdp.size()) + "\r\n\r\n" + sdp)) {
            closeFd(&rtp);
            closeFd(&rtcp);
            drop(p);
            return false;
        }
        beginTalkback(Talkback::Rtp, p, "");
        tb_->rtp = rtp;
        tb_->rtcp = rtcp;
        return false;
    }

    // The upload's head; false once p is gone.
    bool httpRequest(Pending *p, const std::string &head)
    {
        char method[16] = "", target[256] = "";
        sscanf(head.c_str(), "%15s %255s", method, target);
        std::string path = target;
        path = path.substr(0, path.find('?'));
        auto answer = [&](const char *status, const char *extra) {
            p->conn.sendAll(std::string("HTTP/1.0 ") + status + "\r\n" + extra +
                            "Content-Length: 0\r\nConnection: close\r\n\r\n");
            drop(p);
            return false;
        };
        if (path != kUploadPath)
            return answer("404 Not Found", "");
        if (strcmp(method, "POST") != 0)
            return answer("405 Method Not Allowed", "Allow: POST\r\n");
        const std::string auth = header(head, "Authorization");
        if (strncasecmp(auth.c_str(), "Basic ", 6) != 0 || !talkback::basicLogin(auth.substr(6))) {
            say("refused http from %s: %s", addressText(p->peer).c_str(),
                auth.empty() ? "no login (401)" : "wrong user or password (401)");
            return answer("401 Unauthorized",
                          ("WWW-Authenticate: Basic realm=\"" + std::string(kRealm) + "\"\r\n").c_str());
        }
        if (!header(head, "Transfer-Encoding").empty())
            return answer("501 Not Implemented", "");
        if (tb_) {
            say("refused http from %s: a talk-back is playing", addressText(p->peer).c_str());
            return answer("503 Service Unavailable", "");
        }
        // Without a length the body runs until the connection ends.
        const std::string length = header(head, "Content-Length");
        char *end = nullptr;
        errno = 0;
        const unsigned long long announced = strtoull(length.c_str(), &end, 10);
        if (!length.empty() && (!isdigit(static_cast<unsigned char>(length[0])) || *end != '\0' || errno != 0))
            return answer("400 Bad Request", "");
        std::string body = p->in;
        beginTalkback(p->kind == Pending::Https ? Talkback::Https : Talkback::Http, p, stored_.httpLaw);
        tb_->bodyBounded = !length.empty();
        tb_->bodyLeft = announced;
        if (!body.empty())
            httpBody(body.data(), body.size());
        return false;
    }

    // The connection becomes the talk-back's.
    void beginTalkback(Talkback::Kind kind, Pending *p, const std::string &law)
    {
        tb_.reset(new Talkback);
        tb_->kind = kind;
        tb_->number = ++count_;
        tb_->control = std::move(p->conn);
        tb_->peer = p->peer;
        drop(p);
        if (!law.empty())
            openStream(law);
    }

    // The law is known: soundsrv's stream and the dump file open.
    void openStream(const std::string &law)
    {
        tb_->law = law;
        static const char *const kinds[] = {"rtp", "http", "https"};
        say("talkback %d %s %s from %s", tb_->number, kinds[tb_->kind], law.c_str(), addressText(tb_->peer).c_str());
        std::string error;
        if (tb_->stream.open(pipe_, "G711", law, 5000, &error) < 0)
            fprintf(stderr, "talkback_receiver: %s\n", error.c_str());
        if (!dumpDir_.empty()) {
            const std::string path = dumpDir_ + "/talkback-" + std::to_string(tb_->number) +
                                     (law == "PCMA" ? ".alaw" : ".mulaw");
            tb_->dump = fopen(path.c_str(), "wbe");
        }
    }

    void endTalkback(const char *why)
    {
        if (!tb_)
            return;
        tb_->stream.close();
        if (tb_->dump)
            fclose(tb_->dump);
        closeFd(&tb_->rtp);
        closeFd(&tb_->rtcp);
        tb_->control.close();
        // Said last: once it is read, the dump is complete and the ports closed.
        say("ended %d packets %llu bytes %llu dropped %llu (%s)", tb_->number,
            static_cast<unsigned long long>(tb_->packets), static_cast<unsigned long long>(tb_->bytes),
            static_cast<unsigned long long>(tb_->dropped), why);
        tb_.reset();
    }

    // Audio for the loudspeaker: to soundsrv, and to the dump.
    void play(const unsigned char *data, size_t len)
    {
        if (tb_->dump)
            fwrite(data, 1, len, tb_->dump);
        tb_->bytes += len;
        while (len > 0) {
            const size_t n = std::min(len, std::min(kHttpPacket, SoundsrvStream::maxPayload()));
            tb_->packets++;
            if (!tb_->stream.sendInbound(++tb_->seq, data, n))
                tb_->dropped++;
            data += n;
            len -= n;
        }
    }

    void readTalkback(int fd)
    {
        unsigned char buf[4096];
        if (fd == tb_->stream.outFd()) {
            // soundsrv's microphone frames for this stream: not wanted here.
            while (read(fd, buf, sizeof buf) > 0) {
            }
        } else if (fd == tb_->rtcp) {
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
        } else if (fd == tb_->rtp) {
            sockaddr_in from = {};
            socklen_t n = sizeof from;
            ssize_t got;
            while ((got = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &n)) > 0) {
                if (from.sin_addr.s_addr == tb_->peer.sin_addr.s_addr)
                    rtpPacket(buf, static_cast<size_t>(got));
                n = sizeof from;
            }
        } else if (fd == tb_->control.fd() && tb_->kind == Talkback::Rtp) {
            const ssize_t got = tb_->control.receive(buf, sizeof buf);
            if (got == 0 || got == -2) {
                endTalkback("the control connection closed");
                return;
            }
            if (got < 0)
                return;
            tb_->controlIn.append(reinterpret_cast<char *>(buf), static_cast<size_t>(got));
            size_t end;
            while ((end = tb_->controlIn.find("\r\n\r\n")) != std::string::npos) {
                const std::string head = tb_->controlIn.substr(0, end);
                tb_->controlIn.erase(0, end + 4);
                if (head.compare(0, 9, "TEARDOWN ") == 0) {
                    endTalkback("teardown");
                    return;
                }
            }
            if (tb_->controlIn.size() > kMaxRequest)
                endTalkback("a request too long");
        } else if (fd == tb_->control.fd()) {
            // The upload's body; TLS may hold more than the socket shows.
            ssize_t got;
            while (tb_ && (got = tb_->control.receive(buf, sizeof buf)) != -1) {
                if (got <= 0) {
                    endTalkback("the upload ended");
                    return;
                }
                httpBody(buf, static_cast<size_t>(got));
            }
        }
    }

    void httpBody(const void *data, size_t len)
    {
        if (tb_->bodyBounded)
            len = static_cast<size_t>(std::min<uint64_t>(len, tb_->bodyLeft));
        play(static_cast<const unsigned char *>(data), len);
        if (tb_->bodyBounded && (tb_->bodyLeft -= len) == 0) {
            // The dump holds the whole body before the uploader hears it is complete.
            if (tb_->dump)
                fflush(tb_->dump);
            tb_->control.sendAll("HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            endTalkback("the upload is complete");
        }
    }

    void rtpPacket(const unsigned char *b, size_t n)
    {
        if (n < 12 || (b[0] >> 6) != 2) {
            tb_->dropped++;
            return;
        }
        size_t off = 12 + 4 * static_cast<size_t>(b[0] & 0x0f), end = n;
        if ((b[0] & 0x10) && off + 4 <= n)
            off += 4 + 4 * static_cast<size_t>(b[off + 2] << 8 | b[off + 3]);
        if (b[0] & 0x20)
            end = b[n - 1] <= n ? n - b[n - 1] : 0;
        const int pt = b[1] & 0x7f;
        const char *law = pt == 8 ? "PCMA" : pt == 0 ? "PCMU" : nullptr;
        if (off > end || !law || (!tb_->law.empty() && tb_->law != law)) {
            tb_->dropped++;
            return;
        }
        if (tb_->law.empty())
            openStream(law);
        // The RTP sequence, extended to 32 bits, is soundsrv's: a late or
        // repeated packet is dropped there.
        const uint16_t seq = static_cast<uint16_t>(b[2] << 8 | b[3]);
        if (tb_->haveRtpSeq && seq < tb_->lastRtpSeq && tb_->lastRtpSeq - seq > 0x8000)
            tb_->rtpCycles++;
        tb_->haveRtpSeq = true;
        tb_->lastRtpSeq = seq;
        tb_->seq = (tb_->rtpCycles << 16 | seq) - 1;
        play(b + off, end - off);
    }

    std::string address_;
    int controlPort_, httpPort_, httpsPort_;
    SSL_CTX *tls_;
    int pipe_;
    std::string dumpDir_;
    Stored stored_;
    int controlListen_ = -1, httpListen_ = -1, httpsListen_ = -1;
    std::vector<std::unique_ptr<Pending>> pending_;
    std::unique_ptr<Talkback> tb_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    std::string address = "127.0.0.1", dump, certificate, key;
    int controlPort = -1, httpPort = -1, httpsPort = -1, pipe = 50;
    for (int i = 1; i < argc; i++) {
        const bool more = i + 1 < argc;
        if (strcmp(argv[i], "--address") == 0 && more)
            address = argv[++i];
        else if (strcmp(argv[i], "--control-port") == 0 && more)
            controlPort = atoi(argv[++i]);
        else if (strcmp(argv[i], "--http-port") == 0 && more)
            httpPort = atoi(argv[++i]);
        else if (strcmp(argv[i], "--https-port") == 0 && more)
            httpsPort = atoi(argv[++i]);
        else if (strcmp(argv[i], "--cert") == 0 && more)
            certificate = argv[++i];
        else if (strcmp(argv[i], "--key") == 0 && more)
            key = argv[++i];
        else if (strcmp(argv[i], "--pipe") == 0 && more)
            pipe = atoi(argv[++i]);
        else if (strcmp(argv[i], "--dump") == 0 && more)
            dump = argv[++i];
        else {
            fprintf(stderr, "usage: talkback_receiver [--address A] [--control-port P] [--http-port P] "
                            "[--https-port P --cert PEM --key PEM] [--pipe N] [--dump DIR]\n");
            return 2;
        }
    }
    Stored stored = readSettings();
    SSL_CTX *tls = nullptr;
    if (!certificate.empty() || !key.empty()) {
        tls = talkback::serverContext(certificate, key.empty() ? certificate : key);
        if (!tls)
            return 1;
    }
    Receiver receiver(address, controlPort >= 0 ? controlPort : stored.controlPort,
                      httpPort >= 0 ? httpPort : stored.httpPort, httpsPort >= 0 ? httpsPort : stored.httpsPort, tls,
                      pipe, dump, stored);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    if (!receiver.listen())
        return 1;
    receiver.run();
    SSL_CTX_free(tls);
    return 0;
}
