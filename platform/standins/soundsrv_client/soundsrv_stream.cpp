/*
 * Opens a two-way audio stream over a pair of named FIFOs and sends packets into one of them.
 * open() makes and holds both FIFOs, writes a request on the shared control FIFO, then waits on
 * the out FIFO for a reply that carries either a slot number or a refusal. Once it succeeds,
 * sendInbound() may write packets to the in FIFO. The descriptors and paths are the whole state,
 * and close() returns them to the unopened state, also after a failed open().
 */
#include "soundsrv_stream.h"

#include "audio_stream_proto.h"
#include "cam_path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// The camera path of the stream's outbound or inbound pipe.
std::string pipePath(bool outbound, int pipe)
{
    char name[64];
    snprintf(name, sizeof name, outbound ? AUDIO_OUT_PIPE_FMT : AUDIO_IN_PIPE_FMT, pipe);
    return camPath(name);
}

// Reads exactly len bytes from a non-blocking descriptor within timeoutMs.
bool readWithin(int fd, void *dst, size_t len, int timeoutMs)
{
    // The deadline is fixed once, so a reply that trickles in cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < len) {
        const ssize_t r = read(fd, static_cast<char *>(dst) + got, len - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        // EAGAIN and EINTR go on to the poll below. Time is checked only after a read that brought
        // nothing, so data already waiting is taken even with a timeout of 0.
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
    return true;
}

}  // namespace

int SoundsrvStream::open(int pipe, const std::string &codec, const std::string &subtype, int timeoutMs,
                         std::string *errorText)
{
    // Lets an object that is already open be opened again without leaking its descriptors or
    // FIFOs.
    close();
    outPath_ = pipePath(true, pipe);
    inPath_ = pipePath(false, pipe);
    // mkfifo fails on an existing name, so FIFOs left by an earlier run must go first.
    unlink(outPath_.c_str());
    unlink(inPath_.c_str());
    auto fail = [&](const std::string &text) {
        if (errorText)
            *errorText = text;
        close();
        return -1;
    };
    if (mkfifo(outPath_.c_str(), 0660) != 0 || mkfifo(inPath_.c_str(), 0660) != 0)
        return fail("cannot make the stream FIFOs: " + std::string(strerror(errno)));
    // Both ends held by us before the request, read and write, so soundsrv's
    // opens never block and neither FIFO reads as ended before it has opened.
    out_ = ::open(outPath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    in_ = ::open(inPath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (out_ < 0 || in_ < 0)
        return fail("cannot open the stream FIFOs: " + std::string(strerror(errno)));

    audio_ctrl_msg msg;
    // Zeroing first and copying at most size - 1 bytes keeps both strings NUL-terminated; longer
    // names are cut.
    memset(&msg, 0, sizeof msg);
    msg.pipe = pipe;
    memcpy(msg.codec, codec.data(), std::min(codec.size(), sizeof msg.codec - 1));
    memcpy(msg.subtype, subtype.data(), std::min(subtype.size(), sizeof msg.subtype - 1));
    msg.command = AUDIO_CMD_OPEN;
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it, instead of
    // hanging.
    const int ctl = ::open(camPath(AUDIO_CONTROL_PIPE).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const bool sent = ctl >= 0 && write(ctl, &msg, sizeof msg) == static_cast<ssize_t>(sizeof msg);
    if (ctl >= 0)
        ::close(ctl);
    if (!sent)
        return fail("soundsrv's control FIFO is not there");
    audio_open_reply reply = 0;
    if (!readWithin(out_, &reply, sizeof reply, timeoutMs))
        return fail("no reply from soundsrv");
    if (reply < 0) {
        if (errorText)
            *errorText = "soundsrv refused the stream (" + std::to_string(reply) + ")";
        close();
        return reply;
    }
    return reply;
}

void SoundsrvStream::close()
{
    // Descriptors go back to -1 and paths are cleared, so a second call, such as the destructor's,
    // does nothing.
    for (int *fd : {&out_, &in_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    if (!outPath_.empty()) {
        unlink(outPath_.c_str());
        unlink(inPath_.c_str());
        outPath_.clear();
        inPath_.clear();
    }
}

size_t SoundsrvStream::maxPayload() { return PIPE_BUF - sizeof(audio_frame_hdr); }

bool SoundsrvStream::sendInbound(uint32_t seq, const void *payload, size_t len)
{
    if (in_ < 0 || len > maxPayload())
        return false;
    unsigned char packet[PIPE_BUF];
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The time stamp is the monotonic clock, as soundsrv's own; it does not
    // pace the playback.
    audio_frame_hdr h = {static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec / 1000), seq,
                         static_cast<uint32_t>(len)};
    memcpy(packet, &h, sizeof h);
    memcpy(packet + sizeof h, payload, len);
    // At most PIPE_BUF bytes: the write is whole or fails with EAGAIN.
    const ssize_t want = static_cast<ssize_t>(sizeof h + len);
    // Only an interrupted write is repeated; a full FIFO leaves n at -1, and the caller gets
    // false.
    ssize_t n;
    do
        n = write(in_, packet, static_cast<size_t>(want));
    while (n < 0 && errno == EINTR);
    return n == want;
}
