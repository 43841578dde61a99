// A client stream of soundsrv, as the camera's outside programs open one: the
// client makes both FIFOs and holds its ends first, writes one request on the
// control FIFO and reads the slot number back on its out FIFO.  From then on
// soundsrv writes the encoded microphone on the out FIFO and plays what the
// client writes on the in FIFO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SoundsrvStream {
public:
    SoundsrvStream() = default;
    ~SoundsrvStream() { close(); }
    SoundsrvStream(const SoundsrvStream &) = delete;
    SoundsrvStream &operator=(const SoundsrvStream &) = delete;

    // Opens stream `pipe` with the codec and sub-type soundsrv chooses its
    // coder by; waits at most timeoutMs for the reply.  The slot number, or a
    // negative value (soundsrv's refusal, or -1 with errorText set).
    int open(int pipe, const std::string &codec, const std::string &subtype, int timeoutMs, std::string *errorText);
    // Closing both ends is how soundsrv learns the client has gone; what was
    // written on the in FIFO before is still played.  Removes the FIFOs.
    void close();
    bool isOpen() const { return out_ >= 0; }

    // The out FIFO (non-blocking): soundsrv's frames, each behind an
    // audio_frame_hdr.
    int outFd() const { return out_; }
    // Writes one inbound packet (header and payload in one write, so it
    // reaches soundsrv whole); false when the FIFO has no room for it now
    // (nothing was written) or the payload is larger than a write can carry.
    bool sendInbound(uint32_t seq, const void *payload, size_t len);
    // The largest payload one inbound packet can carry.
    static size_t maxPayload();

private:
    std::string outPath_, inPath_;
    int out_ = -1, in_ = -1;
};
