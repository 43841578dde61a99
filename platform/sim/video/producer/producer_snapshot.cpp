#include "producer_snapshot.h"

#include "venc_jpegenc.h"
#include "venc_ring.h"

#include <vector>

namespace {

// The picture as a JPEG into `out`'s data area; false when it failed.
bool encodeJpeg(const CaptureFrame &frame, int width, int height, std::vector<uint8_t> &out)
{
    const JPEGEncParams params = {width, height, 75, 0, 0, 0, 1};
    JPEGEncoder *enc = jpegenc_open(&params);
    if (!enc)
        return false;
    out.assign(sizeof(EncodedFrame) + FRAME_RING_BUFFER_SIZE, 0);
    EncodedFrame *f = reinterpret_cast<EncodedFrame *>(out.data());
    f->capacity = FRAME_RING_BUFFER_SIZE;
    CaptureFrame in = frame;
    const bool ok = jpegenc_encode_frame(enc, &in, f) == 0;
    jpegenc_close(enc);
    return ok;
}

} // namespace

bool writeSnapshot(const CaptureFrame &frame, int width, int height)
{
    std::vector<uint8_t> out;
    if (!encodeJpeg(frame, width, height, out))
        return false;
    const EncodedFrame *f = reinterpret_cast<const EncodedFrame *>(out.data());
    char path[31];
    snapshot_file_write_for_cgi(ENCODED_FRAME_DATA(f), f->length, path);
    return true;
}

bool writeDetectionSnapshot(const CaptureFrame &frame, int width, int height)
{
    std::vector<uint8_t> out;
    if (!encodeJpeg(frame, width, height, out))
        return false;
    const EncodedFrame *f = reinterpret_cast<const EncodedFrame *>(out.data());
    char path[43];
    snapshot_file_write(ENCODED_FRAME_DATA(f), f->length, 0, path);
    return true;
}
