// The filter's benchmarks' peers under wine: the bare receiving the filter does,
// with nothing done with the bytes.
//
// usage:
//   bare_receiver rtsp <host> <port> <path> <seconds> [select|event]
//     An RTSP session (OPTIONS, DESCRIBE, SETUP of the first stream, PLAY over a
//     blocking TCP socket), then RTP over UDP on an even port pair as the media
//     layer receives it: the RTP socket's receive buffer at 256 KiB, one wait over
//     the RTP and RTCP sockets (select, or with "event" a socket event per socket
//     and WaitForMultipleObjects), and for a readable RTP socket overlapped
//     datagram reads of up to 10,000 bytes while the pending-data check says more
//     is there (at most 64), one read for RTCP.
//   bare_receiver udp <port> <seconds> [select|event]
//     The same receiving on 127.0.0.1 <port> (RTP) and <port>+1 (RTCP), without
//     RTSP; prints "ready" once the sockets are bound.
//   bare_receiver http <host> <port> <path> <seconds> <read size>
//     A WinInet GET (synchronous), then the body read as the MJPEG reader reads
//     it through WinInet: ask what has arrived, read that (at most <read size>;
//     the full size when nothing is reported).
//   bare_receiver get <host> <port> <path> <seconds> <read size>
//     The same GET on a socket of its own, as the MJPEG reader does a plain GET:
//     the receive buffer at <read size>, then non-blocking, a socket event for
//     data or the end, and each wake a read of what has arrived (at most <read
//     size>).
// Prints "first-read-us <us>" at the first datagram or body bytes (microseconds of
// QueryPerformanceCounter), then at the end "received <reads> <bytes>" (and for
// RTSP "wakes <n>", the waits that found a socket ready).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned kPacketSize = 10000;   // the media layer's packet buffer
const unsigned kPacketsPerWake = 64;  // its reads per readable RTP socket
const int kReceiveBuffer = 262144;    // its RTP socket's receive buffer
const DWORD kWaitMs = 100;            // its scheduler's bounded wait

long long NowUs()
{
    LARGE_INTEGER now, ticks;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&ticks);
    return static_cast<long long>(now.QuadPart * 1000000.0 / ticks.QuadPart);
}

struct Totals {
    unsigned long long reads = 0, bytes = 0, wakes = 0;
    bool first = false;
    void Add(unsigned long long n)
    {
        ++reads;
        bytes += n;
        if (!first) {
            first = true;
            std::printf("first-read-us %lld\n", NowUs());
            std::fflush(stdout);
        }
    }
};

// ---- RTSP over a blocking socket ----

bool SendText(SOCKET s, const std::string &text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        int n = send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A blocking TCP connection to host:port, with the receive buffer at
// `receiveBuffer` bytes (0: the system's); INVALID_SOCKET when it fails.
SOCKET ConnectTcp(const char *host, const char *port, int receiveBuffer)
{
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &found) != 0)
        return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s != INVALID_SOCKET && receiveBuffer > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&receiveBuffer), sizeof receiveBuffer);
    if (s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    return s;
}

std::string Header(const std::string &response, const char *name)
{
    size_t len = std::strlen(name);
    size_t at = 0;
    while ((at = response.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (_strnicmp(response.c_str() + at, name, len) == 0 && response[at + len] == ':') {
            size_t v = response.find_first_not_of(' ', at + len + 1);
            size_t end = response.find("\r\n", at);
            return v == std::string::npos || v >= end ? std::string() : response.substr(v, end - v);
        }
    }
    return std::string();
}

// One request and its response (headers and body); empty when it fails or is not 200.
std::string Exchange(SOCKET s, int &cseq, const std::string &method, const std::string &url, const std::string &headers)
{
    std::string request = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) + "\r\n" + headers +
                          "User-Agent: bare_receiver\r\n\r\n";
    if (!SendText(s, request))
        return std::string();
    std::string response;
    char chunk[4096];
    size_t end;
    while ((end = response.find("\r\n\r\n")) == std::string::npos) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            return std::string();
        response.append(chunk, static_cast<size_t>(n));
    }
    size_t want = end + 4 + std::strtoul(Header(response, "Content-Length").c_str(), nullptr, 10);
    while (response.size() < want) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            return std::string();
        response.append(chunk, static_cast<size_t>(n));
    }
    if (response.compare(0, 12, "RTSP/1.0 200") != 0)
        return std::string();
    return response;
}

// The control URL of the SDP's first stream.
std::string FirstControl(const std::string &response, const std::string &url)
{
    std::string base = Header(response, "Content-Base");
    if (base.empty())
        base = url;
    size_t media = response.find("\nm=");
    size_t at = media == std::string::npos ? std::string::npos : response.find("a=control:", media);
    if (at == std::string::npos)
        return base;
    at += 10;
    std::string control = response.substr(at, response.find_first_of("\r\n", at) - at);
    if (control.compare(0, 7, "rtsp://") == 0)
        return control;
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + control;
}

SOCKET BoundUdp(unsigned short port)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool EvenPair(SOCKET &rtp, SOCKET &rtcp, unsigned short &port)
{
    for (int tries = 0; tries < 100; ++tries) {
        rtp = BoundUdp(0);
        if (rtp == INVALID_SOCKET)
            return false;
        sockaddr_in a{};
        int len = sizeof a;
        getsockname(rtp, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        if (port % 2 == 0 && port < 65535) {
            rtcp = BoundUdp(static_cast<unsigned short>(port + 1));
            if (rtcp != INVALID_SOCKET)
                return true;
        }
        closesocket(rtp);
    }
    return false;
}

// The media layer's datagram read: an overlapped receive without an event,
// cancelled when it does not complete at once.
bool ReadDatagram(SOCKET s, char *buffer, DWORD &got)
{
    WSABUF buf{kPacketSize, buffer};
    DWORD flags = 0;
    WSAOVERLAPPED ov{};
    sockaddr_in from{};
    int fromLen = sizeof from;
    got = 0;
    int rc = WSARecvFrom(s, &buf, 1, nullptr, &flags, reinterpret_cast<sockaddr *>(&from), &fromLen, &ov, nullptr);
    if (rc != 0) {
        if (WSAGetLastError() != WSA_IO_PENDING)
            return false;
        CancelIoEx(reinterpret_cast<HANDLE>(s), &ov);
        flags = 0;
        return WSAGetOverlappedResult(s, &ov, &got, TRUE, &flags) != FALSE;
    }
    flags = 0;
    return WSAGetOverlappedResult(s, &ov, &got, FALSE, &flags) != FALSE;
}

bool Pending(SOCKET s)
{
    u_long n = 0;
    DWORD returned = 0;
    WSAOVERLAPPED ov{};
    int rc = WSAIoctl(s, FIONREAD, nullptr, 0, &n, sizeof n, &returned, &ov, nullptr);
    if (rc != 0) {
        if (WSAGetLastError() != WSA_IO_PENDING)
            return false;
        CancelIoEx(reinterpret_cast<HANDLE>(s), &ov);
        DWORD flags = 0;
        if (!WSAGetOverlappedResult(s, &ov, &returned, TRUE, &flags))
            return false;
    }
    return n > 0;
}

// The media layer's receiving on an RTP and RTCP socket pair for the given time.
Totals Receive(SOCKET rtp, SOCKET rtcp, int seconds, bool events)
{
    SOCKET sockets[2] = {rtp, rtcp};
    HANDLE handles[2] = {nullptr, nullptr};
    if (events) {
        for (int i = 0; i < 2; ++i) {
            handles[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            WSAEventSelect(sockets[i], handles[i], FD_READ);
        }
    }
    std::vector<char> buffer(kPacketSize);
    Totals totals;
    const DWORD begin = GetTickCount();
    int last = 1;
    while (static_cast<int>(GetTickCount() - begin) < seconds * 1000) {
        int ready = -1;
        if (events) {
            // Starting after the socket handled last, as the scheduler's round-robin.
            HANDLE order[2] = {handles[(last + 1) % 2], handles[last]};
            DWORD w = WaitForMultipleObjects(2, order, FALSE, kWaitMs);
            if (w < WAIT_OBJECT_0 + 2)
                ready = (last + 1 + static_cast<int>(w - WAIT_OBJECT_0)) % 2;
        } else {
            fd_set readSet;
            FD_ZERO(&readSet);
            FD_SET(rtp, &readSet);
            FD_SET(rtcp, &readSet);
            timeval tv{0, static_cast<long>(kWaitMs * 1000)};
            if (select(0, &readSet, nullptr, nullptr, &tv) > 0) {
                int first = (last + 1) % 2;
                ready = FD_ISSET(sockets[first], &readSet) ? first : last;
            }
        }
        if (ready < 0)
            continue;
        ++totals.wakes;
        last = ready;
        DWORD got;
        for (unsigned i = 0; i < (ready == 0 ? kPacketsPerWake : 1); ++i) {
            if (!ReadDatagram(sockets[ready], buffer.data(), got) || got == 0)
                break;
            totals.Add(got);
            if (ready != 0 || !Pending(sockets[ready]))
                break;
        }
    }
    for (HANDLE h : handles)
        if (h)
            CloseHandle(h);
    return totals;
}

int Rtsp(const char *host, const char *port, const char *path, int seconds, bool events)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
    SOCKET control = ConnectTcp(host, port, 0);
    if (control == INVALID_SOCKET) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    std::string url = std::string("rtsp://") + host + ":" + port + (path[0] == '/' ? "" : "/") + path;
    int cseq = 0;
    SOCKET rtp, rtcp;
    unsigned short rtpPort;
    if (Exchange(control, cseq, "OPTIONS", url, "").empty() || !EvenPair(rtp, rtcp, rtpPort)) {
        std::fprintf(stderr, "OPTIONS or ports failed\n");
        return 1;
    }
    int size = kReceiveBuffer;
    setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&size), sizeof size);
    std::string described = Exchange(control, cseq, "DESCRIBE", url, "Accept: application/sdp\r\n");
    std::string setup = described.empty()
                            ? described
                            : Exchange(control, cseq, "SETUP", FirstControl(described, url),
                                       "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtpPort) + "-" +
                                           std::to_string(rtpPort + 1) + "\r\n");
    std::string session = Header(setup, "Session");
    session = session.substr(0, session.find(';'));
    if (session.empty() ||
        Exchange(control, cseq, "PLAY", url, "Session: " + session + "\r\nRange: npt=0.000-\r\n").empty()) {
        std::fprintf(stderr, "DESCRIBE, SETUP or PLAY failed\n");
        return 1;
    }

    Totals totals = Receive(rtp, rtcp, seconds, events);
    Exchange(control, cseq, "TEARDOWN", url, "Session: " + session + "\r\n");
    closesocket(rtp);
    closesocket(rtcp);
    closesocket(control);
    std::printf("received %llu %llu\nwakes %llu\n", totals.reads, totals.bytes, totals.wakes);
    WSACleanup();
    return totals.reads ? 0 : 1;
}

int Udp(unsigned short port, int seconds, bool events)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
    SOCKET rtp = BoundUdp(port), rtcp = BoundUdp(static_cast<unsigned short>(port + 1));
    if (rtp == INVALID_SOCKET || rtcp == INVALID_SOCKET) {
        std::fprintf(stderr, "ports %u-%u not free\n", port, port + 1);
        return 1;
    }
    int size = kReceiveBuffer;
    setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&size), sizeof size);
    std::printf("ready\n");
    std::fflush(stdout);
    Totals totals = Receive(rtp, rtcp, seconds, events);
    closesocket(rtp);
    closesocket(rtcp);
    std::printf("received %llu %llu\nwakes %llu\n", totals.reads, totals.bytes, totals.wakes);
    WSACleanup();
    return totals.reads ? 0 : 1;
}

// ---- HTTP through WinInet ----

int Http(const char *host, const char *port, const char *path, int seconds, DWORD readSize)
{
    HINTERNET session = InternetOpenA("bare_receiver", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = session ? InternetConnectA(session, host, static_cast<INTERNET_PORT>(std::atoi(port)),
                                                      nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                   : nullptr;
    const char *accept[] = {"*/*", nullptr};
    std::string object = std::string(path[0] == '/' ? "" : "/") + path;
    HINTERNET request = connection
                            ? HttpOpenRequestA(
                                  connection, "GET", object.c_str(), "HTTP/1.0", nullptr, accept,
                                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0)
                            : nullptr;
    if (!request || !HttpSendRequestA(request, nullptr, 0, nullptr, 0)) {
        std::fprintf(stderr, "GET failed\n");
        return 1;
    }
    std::vector<char> buffer(readSize);
    Totals totals;
    const DWORD begin = GetTickCount();
    while (static_cast<int>(GetTickCount() - begin) < seconds * 1000) {
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0))
            available = 0;
        DWORD size = available > 0 && available < readSize ? available : readSize;
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.data(), size, &got) || got == 0)
            break;
        totals.Add(got);
    }
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
    std::printf("received %llu %llu\n", totals.reads, totals.bytes);
    return totals.reads ? 0 : 1;
}

// ---- HTTP on a socket of its own ----

int Get(const char *host, const char *port, const char *path, int seconds, int readSize)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
    SOCKET s = ConnectTcp(host, port, readSize);
    std::string request = std::string("GET ") + (path[0] == '/' ? "" : "/") + path + " HTTP/1.0\r\nHost: " + host +
                          ":" + port + "\r\nUser-Agent: bare_receiver\r\n\r\n";
    if (s == INVALID_SOCKET || !SendText(s, request)) {
        std::fprintf(stderr, "GET failed\n");
        return 1;
    }
    // Auto-reset, as the reader's: a read of what has arrived is all a wake asks.
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (WSAEventSelect(s, ready, FD_READ | FD_CLOSE) != 0) {
        std::fprintf(stderr, "WSAEventSelect failed\n");
        return 1;
    }
    std::vector<char> buffer(static_cast<size_t>(readSize));
    Totals totals;
    const DWORD begin = GetTickCount();
    bool wait = false;
    while (static_cast<int>(GetTickCount() - begin) < seconds * 1000) {
        if (wait && WaitForSingleObject(ready, 2000) != WAIT_OBJECT_0)
            break;
        int n = recv(s, buffer.data(), readSize, 0);
        if (n > 0)
            totals.Add(static_cast<unsigned long long>(n));
        else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            break;
        wait = true;
    }
    closesocket(s);
    CloseHandle(ready);
    std::printf("received %llu %llu\n", totals.reads, totals.bytes);
    return totals.reads ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && std::strcmp(argv[1], "rtsp") == 0) {
        bool events = argc > 6 && std::strcmp(argv[6], "event") == 0;
        return Rtsp(argv[2], argv[3], argv[4], std::atoi(argv[5]), events);
    }
    if (argc >= 4 && std::strcmp(argv[1], "udp") == 0) {
        bool events = argc > 4 && std::strcmp(argv[4], "event") == 0;
        return Udp(static_cast<unsigned short>(std::atoi(argv[2])), std::atoi(argv[3]), events);
    }
    if (argc >= 7 && std::strcmp(argv[1], "http") == 0) {
        long size = std::atol(argv[6]);
        if (size > 0)
            return Http(argv[2], argv[3], argv[4], std::atoi(argv[5]), static_cast<DWORD>(size));
    }
    if (argc >= 7 && std::strcmp(argv[1], "get") == 0) {
        long size = std::atol(argv[6]);
        if (size > 0 && size <= (1L << 30))
            return Get(argv[2], argv[3], argv[4], std::atoi(argv[5]), static_cast<int>(size));
    }
    std::fprintf(stderr, "usage: bare_receiver rtsp <host> <port> <path> <seconds> [select|event]\n"
                         "       bare_receiver udp <port> <seconds> [select|event]\n"
                         "       bare_receiver http <host> <port> <path> <seconds> <read size>\n"
                         "       bare_receiver get <host> <port> <path> <seconds> <read size>\n");
    return 2;
}
