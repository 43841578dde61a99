/* The control FIFO and the four stream slots: a client writes one 64-byte
 * audio_ctrl_msg on /dev/audio_control_pipe, soundsrv takes a slot, opens the
 * client's FIFOs /dev/audio_out_pipe_N and /dev/audio_in_pipe_N and answers
 * with the slot number (or a negative code) on the out FIFO.
 *
 * The FIFO files belong to the clients.  soundsrv opens them without
 * following links, accepts only FIFOs, and removes only a file it verified
 * itself, so a planted link or regular file is never written or deleted.
 *
 * A request that arrives short (a writer that did not send 64 bytes in one
 * write()) is dropped with one console line; the daemon keeps serving.
 *
 * Clients: create both FIFOs, write the request in one write(), read the
 * reply, then frames; write each inbound packet (header and payload) in one
 * write() of at most PIPE_BUF bytes.  A client may open its FIFO ends after
 * the request: soundsrv holds a writer on the in FIFO until the first inbound
 * packet, and drops (rather than ends the stream on) frames that find no
 * reader during the first OUT_FIFO_GRACE_USEC. */
#include "control.h"

#include "codec.h"

#include "cam_path.h"
#include "mono_time.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* The coder a request chooses.  The fields need not be terminated: compare
 * within their size. */
const codec_desc *choose_codec(const audio_ctrl_msg *msg)
{
    char name[sizeof msg->codec + 1] = {0};
    char subtype[sizeof msg->subtype + 1] = {0};
    memcpy(name, msg->codec, sizeof msg->codec);
    memcpy(subtype, msg->subtype, sizeof msg->subtype);
    return codec_choose(name, subtype);
}

/* Opens a client FIFO without following links; anything but a FIFO is
 * refused (EINVAL).  Records the file's identity in *id when given. */
int open_fifo(const char *path, int flags, fifo_id *id)
{
    int fd = open(camPath(path).c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (id) {
        id->valid = 1;
        id->dev = st.st_dev;
        id->ino = st.st_ino;
    }
    return fd;
}

/* Removes the FIFO file only when it is still the one that was verified. */
void remove_fifo(const char *path, fifo_id *id)
{
    if (!path[0] || !id->valid)
        return;
    std::string real = camPath(path);
    struct stat st;
    if (lstat(real.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_dev == id->dev && st.st_ino == id->ino)
        unlink(real.c_str());
    id->valid = 0;
}

void close_fd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

/* Answers a refused request on a fresh read-write descriptor of the out FIFO. */
void reply_failure(int pipe_no, audio_open_reply code)
{
    if (pipe_no < 0 || pipe_no > AUDIO_PIPE_MAX)
        return;
    char path[32];
    snprintf(path, sizeof path, AUDIO_OUT_PIPE_FMT, pipe_no);
    int fd = open_fifo(path, O_RDWR | O_NONBLOCK, nullptr);
    if (fd < 0)
        return;
    if (write(fd, &code, sizeof code) != (ssize_t)sizeof code)
        printf("open_audio_codec : write out %s failed\n", path);
    close(fd);
}

bool pipe_in_use(const soundsrv_state *st, int pipe_no)
{
    for (const audio_stream &s : st->streams)
        if ((s.flags & STREAM_IN_USE) && s.pipe_no == pipe_no)
            return true;
    return false;
}

void release_slot(audio_stream *slot)
{
    close_fd(&slot->in_helper_fd);
    close_fd(&slot->in_fd);
    close_fd(&slot->out_fd);
    remove_fifo(slot->in_path, &slot->in_id);
    remove_fifo(slot->out_path, &slot->out_id);
    codec_close(slot);
    slot->flags = 0;
}

void reset_slot(audio_stream *slot)
{
    memset(slot, 0, sizeof *slot);
    slot->in_fd = slot->out_fd = slot->in_helper_fd = -1;
    slot->pipe_no = -1;
}

}  // namespace

void streams_init(soundsrv_state *st)
{
    for (audio_stream &s : st->streams)
        reset_slot(&s);
}

int check_control_fifo(soundsrv_state *st)
{
    int control_fd = st->control_fd;
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(control_fd, &set);
        struct timeval tv = {0, 0};
        int rc = select(control_fd + 1, &set, nullptr, nullptr, &tv);
        if (rc == -1 && errno == EINTR)
            return IO_OK;  // a signal is no failure; the next tick looks again
        if (rc == -1) {
            printf("Audio player : check_control_fifo select failed %d\n", errno);
            return IO_FAILED;
        }
        if (rc == 0)
            return IO_OK;
        audio_ctrl_msg msg;
        ssize_t n = read(control_fd, &msg, sizeof msg);
        if (n < 0 && errno == EINTR)
            return IO_OK;
        if (n <= 0)
            return IO_FAILED;
        if (n != (ssize_t)sizeof msg) {
            // A writer that did not write a whole request in one write():
            // what it sent is dropped, and the next whole request is served.
            printf("Audio player : check_control_fifo dropped a short request of %d bytes\n", (int)n);
            return IO_OK;
        }
        if (msg.command == AUDIO_CMD_OPEN)
            open_audio_codec(st, &msg);
    }
}

int open_audio_codec(soundsrv_state *st, const audio_ctrl_msg *msg)
{
    int pipe_no = msg->pipe;
    if (pipe_no < 0 || pipe_no > AUDIO_PIPE_MAX) {
        printf("open_audio_codec : pipe number %d out of range\n", pipe_no);
        return AUDIO_ERR_PIPE;
    }
    if (pipe_in_use(st, pipe_no)) {
        // A reply written now would land inside the live stream's framing.
        printf("open_audio_codec : pipe %d is already in use\n", pipe_no);
        return AUDIO_ERR_PIPE;
    }
    audio_stream *slot = nullptr;
    int n = 0;
    for (; n < MAX_STREAMS; n++)
        if (!(st->streams[n].flags & STREAM_IN_USE)) {
            slot = &st->streams[n];
            break;
        }
    if (!slot) {
        printf("open_audio_codec : audio stream is full\n");
        reply_failure(pipe_no, AUDIO_ERR_STREAM_FULL);
        return AUDIO_ERR_STREAM_FULL;
    }

    reset_slot(slot);
    slot->flags = STREAM_IN_USE;
    slot->pipe_no = pipe_no;
    struct timeval now;
    mono_gettimeofday(&now, nullptr);
    slot->out_ts_sec = (uint32_t)now.tv_sec;
    slot->out_ts_usec = (uint32_t)now.tv_usec;
    slot->open_usec = mono_usec();

    const codec_desc *coder = choose_codec(msg);
    slot->codec = coder->codec;
    slot->enc_mode = slot->dec_mode = coder->mode;

    int aux1 = -1, aux2 = -1;
    int result = n;
    if (codec_open(slot) < 0) {
        result = AUDIO_ERR_CODEC_INIT;
    } else {
        // Raw PCM, which has no coder, names no stream.
        if (coder->encode_frame)
            printf("Now stream %d enc/dec is %s\n", n, coder->line);
        else
            printf("Now enc/dec is %s\n", coder->line);
        snprintf(slot->out_path, sizeof slot->out_path, AUDIO_OUT_PIPE_FMT, pipe_no);
        snprintf(slot->in_path, sizeof slot->in_path, AUDIO_IN_PIPE_FMT, pipe_no);
        // A reader of our own lets the write-only open return before the client's.
        if ((aux1 = open_fifo(slot->out_path, O_RDONLY | O_NONBLOCK, nullptr)) < 0) {
            printf("open_audio_codec : open OUT2 %s failed %d/%d\n", slot->out_path, aux1, errno);
            result = AUDIO_ERR_PIPE;
        } else if ((slot->out_fd = open_fifo(slot->out_path, O_WRONLY, &slot->out_id)) < 0) {
            printf("open_audio_codec : open OUT %s failed %d/%d\n", slot->out_path, slot->out_fd, errno);
            result = AUDIO_ERR_PIPE;
        } else {
            audio_open_reply reply = n;
            if (write(slot->out_fd, &reply, sizeof reply) != (ssize_t)sizeof reply) {
                printf("open_audio_codec : write out %s failed\n", slot->out_path);
                result = AUDIO_ERR_PIPE;
            }
        }
        close_fd(&aux1);
        // In FIFO: a reader and a writer of our own make both opens return at once.
        if (result >= 0 && (aux1 = open_fifo(slot->in_path, O_RDONLY | O_NONBLOCK, nullptr)) < 0) {
            printf("open_audio_codec : open in3 %s failed %d/%d\n", slot->in_path, aux1, errno);
            result = AUDIO_ERR_PIPE;
        }
        if (result >= 0 && (aux2 = open_fifo(slot->in_path, O_WRONLY, nullptr)) < 0) {
            printf("open_audio_codec : open in2 %s failed %d/%d\n", slot->in_path, aux2, errno);
            result = AUDIO_ERR_PIPE;
        }
        if (result >= 0 && (slot->in_fd = open_fifo(slot->in_path, O_RDONLY, &slot->in_id)) < 0) {
            printf("open_audio_codec : open in3 %s failed %d/%d\n", slot->in_path, slot->in_fd, errno);
            result = AUDIO_ERR_PIPE;
        }
    }
    close_fd(&aux1);
    if (result < 0) {
        close_fd(&aux2);
        reply_failure(pipe_no, result);
        release_slot(slot);
        return result;
    }

    slot->flags |= STREAM_WAIT_FIRST_INBOUND;
    FD_ZERO(&slot->read_set);
    FD_ZERO(&slot->write_set);
    FD_SET(slot->in_fd, &slot->read_set);
    FD_SET(slot->out_fd, &slot->write_set);
    slot->pending = 0;
    // Until the client's first packet our writer keeps the in FIFO from
    // reporting end of file before the client has opened its end.
    slot->in_helper_fd = aux2;
    return n;
}

int close_audio_stream(soundsrv_state *st, audio_stream *slot)
{
    if (!(slot->flags & STREAM_IN_USE))
        return 0;
    if ((slot->flags & STREAM_PLAYING) && st->playing_streams > 0) {
        if (--st->playing_streams == 0)
            st->flags &= ~AUDIO_FLAG_PLAYBACK_ACTIVE;
    }
    release_slot(slot);
    return 0;
}
