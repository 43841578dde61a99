/* Framed audio on the stream FIFOs: outbound microphone frames, each behind
 * an audio_frame_hdr, and the clients' inbound packets in the same framing. */
#include "stream_io.h"

#include "codec.h"
#include "control.h"

#include "mono_time.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

int select_one(int fd, bool for_write)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv = {0, 0};
    return select(fd + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &tv);
}

bool read_full(int fd, void *buf, size_t n) { return read(fd, buf, n) == (ssize_t)n; }

/* The reply is the first thing written on the out FIFO; when the FIFO holds
 * nothing, a reader has taken it. */
bool reply_was_read(int out_fd)
{
    int queued = 0;
    return ioctl(out_fd, FIONREAD, &queued) == 0 && queued == 0;
}

void advance_ts(audio_stream *s, uint32_t usec)
{
    uint64_t t = (uint64_t)s->out_ts_usec + usec;
    s->out_ts_sec += (uint32_t)(t / 1000000);
    s->out_ts_usec = (uint32_t)(t % 1000000);
}

/* Sequence numbers are compared modulo 2^32: a newer packet resynchronises. */
bool seq_is_older(uint32_t seq, uint32_t expected) { return (int32_t)(seq - expected) < 0; }

}  // namespace

int tx_outbound_data(soundsrv_state *st, audio_stream *slot, uint32_t sec, uint32_t usec, const uint8_t *payload,
                     int len)
{
    int rc = select_one(slot->out_fd, true);
    if (rc == -1 && errno == EINTR)
        return IO_AGAIN;
    if (rc == -1) {
        printf("Audio player : tx_outbound_data select failed %d\n", rc);
        return IO_FAILED;
    }
    if (rc == 0)
        return IO_AGAIN;
    uint8_t *outbound_buf = st->outbound_frame;
    // Header and payload in one write: a frame reaches the client whole.
    audio_frame_hdr hdr = {sec, usec, slot->out_seq, (uint32_t)len};
    memcpy(outbound_buf, &hdr, sizeof hdr);
    memcpy(outbound_buf + sizeof hdr, payload, len);
    ssize_t want = (ssize_t)(sizeof hdr + len);
    ssize_t n = write(slot->out_fd, outbound_buf, want);
    if (n == want) {
        // Our own reader went with the open: this one is the client's.
        slot->out_reader_seen = 1;
        return len;
    }
    // The client may open its end a little after the reply: until then a
    // frame is dropped, not the stream.  A client that has read its reply
    // (or taken frames) and closed its end has gone.
    if (n < 0 && errno == EPIPE && !slot->out_reader_seen && !reply_was_read(slot->out_fd) &&
        mono_usec() - slot->open_usec < OUT_FIFO_GRACE_USEC)
        return IO_AGAIN;
    return IO_CLOSED;
}

void outbound_frame(soundsrv_state *st)
{
    uint8_t *payload = st->outbound_payload;
    bool served[MAX_STREAMS] = {false, false, false, false};
    for (int i = 0; i < MAX_STREAMS; i++) {
        audio_stream *s = &st->streams[i];
        if (!(s->flags & STREAM_IN_USE) || served[i])
            continue;
        uint32_t dur = 0;
        int len = encode(s, payload, (const uint8_t *)st->mic_frame, sizeof st->mic_frame, st->stream_enc_part[i],
                         &dur);
        if (len == 0)
            continue;
        if (len < 0) {
            close_audio_stream(st, s);
            continue;
        }
        for (int j = i; j < MAX_STREAMS; j++) {
            audio_stream *t = &st->streams[j];
            if (!(t->flags & STREAM_IN_USE) || served[j])
                continue;
            if (j != i && (t->codec != s->codec || t->enc_mode != s->enc_mode))
                continue;
            if (j != i)
                t->enc_fill = 0;
            t->out_seq++;
            int rc = tx_outbound_data(st, t, t->out_ts_sec, t->out_ts_usec, payload, len);
            if (rc != len && rc != IO_AGAIN) {
                close_audio_stream(st, t);
                continue;
            }
            advance_ts(t, dur);
            served[j] = true;
        }
    }
}

int rx_inbound_data(soundsrv_state *st, audio_stream *slot, uint8_t *buf, int *n, int max_chunk)
{
    for (;;) {
        int rc = select_one(slot->in_fd, false);
        if (rc == -1 && errno == EINTR)
            return IO_AGAIN;
        if (rc == -1) {
            printf("Audio player : rx_inbound_data select failed, rc=%d\n", errno);
            return IO_FAILED;
        }
        if (rc == 0)
            return IO_AGAIN;
        if (slot->pending == 0) {
            // The whole header in one read: the select above promises one
            // read that does not wait, and a client writes each packet in one
            // write, so a header cut short is the client's fault, not a wait.
            audio_frame_hdr h;
            if (!read_full(slot->in_fd, &h, sizeof h))
                return IO_CLOSED;
            uint32_t seq = h.seq, len = h.len;
            if (slot->flags & STREAM_WAIT_FIRST_INBOUND) {
                slot->flags &= ~STREAM_WAIT_FIRST_INBOUND;
                slot->expected_seq = seq;
                // A stream whose inbound audio is not played (MP3) never
                // counts: the others would be mixed at a fraction.
                if (codec_plays_inbound(slot)) {
                    slot->flags |= STREAM_PLAYING;
                    if (st->playing_streams++ == 0)
                        st->flags |= AUDIO_FLAG_PLAYBACK_ACTIVE;
                }
                // The client holds its end now: end of file means it has gone.
                if (slot->in_helper_fd >= 0) {
                    close(slot->in_helper_fd);
                    slot->in_helper_fd = -1;
                }
            }
            slot->pending = len;
            slot->packet_seq = seq;
            slot->packet_drop = len != 0 && seq_is_older(seq, slot->expected_seq);
            if (len != 0 && !slot->packet_drop)
                slot->expected_seq = seq;
            if (len != 0)
                continue;  // the payload is read once the select finds it there
        }
        // Dropped data is read in whole chunks; kept data only as far as it
        // can be decoded into the PCM buffer, the rest stays pending.
        uint32_t limit = slot->packet_drop ? INBOUND_CHUNK_BYTES : (uint32_t)max_chunk;
        if (limit > INBOUND_CHUNK_BYTES)
            limit = INBOUND_CHUNK_BYTES;
        uint32_t chunk = slot->pending < limit ? slot->pending : limit;
        if (chunk == 0 && slot->pending != 0 && !slot->packet_drop) {
            *n = 0;
            return IO_AGAIN;  // no room this tick
        }
        slot->pending -= chunk;
        if (chunk == 0) {
            *n = 0;
            return IO_OK;
        }
        if (!read_full(slot->in_fd, buf, chunk))
            return IO_CLOSED;
        if (slot->packet_drop)
            continue;
        *n = (int)chunk;
        return IO_OK;
    }
}

int inbound_read(soundsrv_state *st)
{
    uint8_t *inbound_chunk = st->inbound_chunk;
    int ready = 0;
    for (int i = 0; i < MAX_STREAMS; i++) {
        audio_stream *s = &st->streams[i];
        if (!(s->flags & STREAM_IN_USE))
            continue;
        if (s->pcm_len > TICK_BYTES) {
            ready++;
            continue;
        }
        uint8_t *pcm = st->stream_pcm[i];
        if (s->pcm_offset != 0) {
            memmove(pcm, pcm + s->pcm_offset, s->pcm_len);
            s->pcm_offset = 0;
        }
        for (int attempt = 0; attempt < 31; attempt++) {
            int n = 0;
            int limit = decode_input_limit(s, st->stream_dec_part[i], PCM_BUF_BYTES - s->pcm_len);
            int rc = rx_inbound_data(st, s, inbound_chunk, &n, limit);
            if (rc == IO_AGAIN)
                break;
            if (rc != IO_OK) {
                close_audio_stream(st, s);
                break;
            }
            if (n == 0)
                continue;
            int got = decode(pcm + s->pcm_len, inbound_chunk, n, s, st->stream_dec_part[i]);
            s->pcm_len += got;
            if (s->pending == 0)
                s->expected_seq = s->packet_seq + 1;
            // A chunk that only fills a partial frame plays nothing: the
            // next packet is read in the same tick, or the stream starves
            // on packets shorter than its codec's frame.
            if (got == 0)
                continue;
            ready++;
            break;
        }
    }
    return ready;
}
