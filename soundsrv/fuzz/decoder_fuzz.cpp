// Each decoder on a client's payload bytes as the daemon feeds them: in
// chunks no longer than decode_input_limit allows for the room left in the
// PCM buffer.  Whatever the bytes, a decoder writes no more than that room
// and keeps its partial frame within its buffer.  Input: the coder byte, a
// room and a chunk byte, then the payload.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_stream.h"
#include "codec.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return freopen("/dev/null", "w", stdout) == nullptr; }

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 3)
        return 0;
    const codec_desc *c = codec_list[data[0] % codec_count];
    // Rooms from a single tick to the whole buffer, in the sizes playback leaves.
    const int room = TICK_BYTES + (data[1] * (PCM_BUF_BYTES - TICK_BYTES)) / 255;
    const int chunk = 1 + data[2] * 8;
    data += 3;
    size -= 3;

    audio_stream slot;
    memset(&slot, 0, sizeof slot);
    slot.codec = c->codec;
    slot.enc_mode = slot.dec_mode = c->mode;
    if (codec_open(&slot) != 0)
        return 0;
    std::vector<uint8_t> part(DEC_PART_BYTES);
    size_t pos = 0;
    while (pos < size) {
        int limit = decode_input_limit(&slot, part.data(), room);
        if (limit <= 0)
            break;
        size_t take = (size_t)limit;
        if (take > (size_t)chunk)
            take = (size_t)chunk;
        if (take > size - pos)
            take = size - pos;
        // Exactly the room: a decoder that writes past it is caught.
        std::vector<uint8_t> pcm((size_t)room);
        int got = decode(pcm.data(), data + pos, (int)take, &slot, part.data());
        if (got < 0 || got > room)
            __builtin_trap();
        if (slot.dec_fill < 0 || slot.dec_fill > DEC_PART_BYTES)
            __builtin_trap();
        pos += take;
    }
    codec_close(&slot);
    return 0;
}
