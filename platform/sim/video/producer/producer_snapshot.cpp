/*
 * Encodes one captured picture as a JPEG in memory and passes the bytes to a libvenc file writer.
 * Both entry points go through writeJpeg() and differ only in the writer they supply. Their result
 * tells whether encoding worked, not whether a file was written.
 */
#include "producer_snapshot.h"

#include "venc_jpegenc.h"
#include "venc_ring.h"

#include <vector>

namespace {

// Encodes the picture and hands the JPEG to libvenc's file writer `write`;
// false when it could not be encoded.
template <typename Write>
bool writeJpeg(const CaptureFrame &frame, int width, int height, Write write)
{
    const JPEGEncParams params = {width, height, 75, 0, 0, 0, 1};
    JPEGEncoder *enc = jpegenc_open(&params);
    if (!enc)
        return false;
    // One allocation holds the frame head and the room for the bitstream behind it; capacity
    // states that room.
    std::vector<uint8_t> out(sizeof(EncodedFrame) + FRAME_RING_BUFFER_SIZE);
    EncodedFrame *f = reinterpret_cast<EncodedFrame *>(out.data());
    f->capacity = FRAME_RING_BUFFER_SIZE;
    CaptureFrame in = frame;
    const bool ok = jpegenc_encode_frame(enc, &in, f) == 0;
    jpegenc_close(enc);
    if (ok)
        write(ENCODED_FRAME_DATA(f), f->length);
    return ok;
}

}  // namespace

bool writeSnapshot(const CaptureFrame &frame, int width, int height)
{
    return writeJpeg(frame, width, height, [](const void *jpeg, int length) {
        char path[31];
        snapshot_file_write_for_cgi(jpeg, length, path);
    });
}

bool writeDetectionSnapshot(const CaptureFrame &frame, int width, int height)
{
    return writeJpeg(frame, width, height, [](const void *jpeg, int length) {
        char path[43];
        snapshot_file_write(jpeg, length, 0, path);
    });
}
