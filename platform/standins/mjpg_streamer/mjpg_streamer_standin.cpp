// mjpg_streamer stand-in: the camera's MJPEG-over-HTTP streamer.
//
//   mjpg_streamer -i "input_mjpg.so -r W*H -f F -d /dev/videoN -i 32 -q Q"
//                 -o "output_http.so -p PORT"
//
// Records its call in the stand-in journal, captures /dev/videoN through the
// capture driver (the video simulator when preloaded) at W x H and F frames
// a second, encodes each picture as a baseline JPEG of quality Q, and serves
// any GET on 127.0.0.1:PORT as multipart/x-mixed-replace, one JPEG per part.
// Signals are recorded as the daemon stand-ins record them; SIGINT or SIGTERM
// ends it, unless STANDIN_IGNORE_MJPG_STREAMER names the signal.
#include "device_standins.h"
#include "planar_jpeg.h"
#include "standin_journal.h"

#include "venc.h"
#include "v4l1_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One capture thread, one thread per connection and the main thread work around a single shared
// picture slot, `latest`. The capture thread encodes pictures into it, and a connection's thread
// copies the newest one out and sends it, so a slow client skips pictures instead of holding up
// the capture. main blocks signals before it starts a thread and then waits in the daemon loop.
// When the capture ends it sets a flag that also ends the client loops.
const char kName[] = "mjpg_streamer";
const char kBoundary[] = "boundarydonotcross";

// The defaults stand for options left out of the -i text; port is replaced in any accepted call,
// since -o must carry -p.
struct Options {
    int width = 640, height = 480, fps = 5, quality = 80, port = 8080;
    std::string device = "/dev/video0";
};

// Takes the arguments as pairs of flag and quoted plug-in text; both plug-ins must appear, and an
// unknown pair fails the whole call.
bool parsePlugins(int argc, char **argv, Options &o)
{
    bool input = false, output = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::istringstream in(argv[i + 1]);
        std::vector<std::string> w;
        std::string word;
        while (in >> word)
            w.push_back(word);
        if (strcmp(argv[i], "-i") == 0 && !w.empty() && w[0] == "input_mjpg.so") {
            input = true;
            // Names not tested below are skipped with their value, as "-i 32" is.
            for (size_t k = 1; k + 1 < w.size(); k += 2) {
                if (w[k] == "-r" && sscanf(w[k + 1].c_str(), "%d*%d", &o.width, &o.height) != 2)
                    return false;
                if (w[k] == "-f")
                    o.fps = atoi(w[k + 1].c_str());
                if (w[k] == "-d")
                    o.device = w[k + 1];
                if (w[k] == "-q")
                    o.quality = atoi(w[k + 1].c_str());
            }
        } else if (strcmp(argv[i], "-o") == 0 && w.size() == 3 && w[0] == "output_http.so" && w[1] == "-p") {
            output = true;
            o.port = atoi(w[2].c_str());
        } else {
            return false;
        }
    }
    // atoi gives 0 for text without a number, which the lower bounds refuse; fps > 0 also keeps
    // capture() from dividing by zero.
    return input && output && o.fps > 0 && o.fps <= 60 && o.quality >= 1 && o.quality <= 100 && o.port > 0 &&
           o.port < 65536;
}

// The newest JPEG and its number, handed from the capture to the clients.
struct Latest {
    // Guards jpeg, seq and ended.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned char> jpeg;
    // The first picture gets number 1, so a client that starts with seen = 0 waits for it.
    unsigned long seq = 0;
    bool ended = false;
} latest;

// Atomic because main sets it while the capture thread reads it.
std::atomic<bool> stopping{false};

void capture(const Options &o)
{
    V4L1Params p{o.width, o.height, VIDEO_PALETTE_YUV420P, 0, 0, 0};
    V4L1Device *dev = v4l1_open(o.device.c_str(), &p);
    if (!dev) {
        fprintf(stderr, "%s: cannot capture from %s\n", kName, o.device.c_str());
    } else {
        struct timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        // Nanoseconds per picture: 200000000 at 5 frames a second.
        const long period = 1000000000L / o.fps;
        while (!stopping) {
            CaptureFrame f;
            if (v4l1_grab_frame(dev, &f) != 0)
                break;
            // Encoded before the lock is taken, so clients wait no longer than a swap.
            std::vector<unsigned char> jpeg = planar_jpeg(f.y, f.u, f.v, o.width, o.height, o.quality, true);
            {
                std::lock_guard<std::mutex> g(latest.lock);
                // The previous picture moves into the local vector and is freed after the lock is
                // released.
                latest.jpeg.swap(jpeg);
                latest.seq++;
            }
            latest.changed.notify_all();
            // Counts from the last deadline, not from now, so the time spent grabbing and encoding
            // does not add up to drift.
            next.tv_nsec += period;
            // tv_nsec must stay below one second: 900000000 + 200000000 becomes 100000000 with one
            // second carried.
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                next.tv_sec++;
            }
            // The deadline is absolute, so an interrupted sleep is simply repeated.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
        v4l1_close(dev);
    }
    // Also reached when the device did not open; otherwise clients would wait forever for a
    // picture.
    std::lock_guard<std::mutex> g(latest.lock);
    latest.ended = true;
    latest.changed.notify_all();
}

// send may take part of the data, so this repeats from where it stopped until n reaches 0; false
// on the first error.
bool sendAll(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        // With MSG_NOSIGNAL a closed connection gives an error here instead of raising SIGPIPE.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Owns fd and closes it on every way out.
void serve(int fd)
{
    // Any request: its headers end at the first empty line.
    std::string request;
    char buf[1024];
    // The empty line may arrive split over two reads, so the whole text is searched; the size
    // limit ends a request that never sends one.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    std::string head = std::string("HTTP/1.0 200 OK\r\nConnection: close\r\nServer: MJPG-Streamer\r\n"
                                   "Cache-Control: no-cache\r\n"
                                   "Content-Type: multipart/x-mixed-replace;boundary=") +
                       kBoundary + "\r\n\r\n";
    bool ok = sendAll(fd, head.data(), head.size());
    unsigned long seen = 0;
    while (ok) {
        std::vector<unsigned char> jpeg;
        {
            std::unique_lock<std::mutex> g(latest.lock);
            // Tests for a different number, not the next one: after sending picture 3, a client
            // that finds 5 sends 5.
            latest.changed.wait(g, [&] { return latest.ended || latest.seq != seen; });
            if (latest.ended)
                break;
            seen = latest.seq;
            // Copied so that the slow sending happens without the lock.
            jpeg = latest.jpeg;
        }
        // Ample: with a 20-digit length the part header takes 88 characters.
        char part[160];
        int n = snprintf(part, sizeof part, "--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n\r\n",
                         kBoundary, jpeg.size());
        ok = sendAll(fd, part, static_cast<size_t>(n)) && sendAll(fd, jpeg.data(), jpeg.size()) &&
             sendAll(fd, "\r\n", 2);
    }
    close(fd);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args{kName};
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    // Recorded before the arguments are checked, so a bad call is in the journal too.
    standin_record(args, nullptr);
    Options o;
    if (!parsePlugins(argc, argv, o)) {
        fprintf(stderr, "%s: bad plug-in arguments\n", kName);
        return 1;
    }
    // Signals are taken by the daemon loop below, never by the threads.
    sigset_t set;
    sigfillset(&set);
    for (int s : {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigdelset(&set, s);
    // Must come before the threads start, because they inherit this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restart bind the port while old connections are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener, 8) != 0) {
        fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", kName, o.port);
        return 1;
    }
    // std::thread keeps its own copy of o, so capture's reference does not depend on main's
    // variable.
    std::thread(capture, o).detach();
    std::thread([listener] {
        for (;;) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                std::thread(serve, fd).detach();
        }
    }).detach();

    standin_daemon(kName, getenv("STANDIN_IGNORE_MJPG_STREAMER"));
    stopping = true;
    // Skips static destructors, as the detached threads may still be using `latest`.
    _exit(0);
}
