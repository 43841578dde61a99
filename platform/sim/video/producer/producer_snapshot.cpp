#include "producer_snapshot.h"

#include "venc_jpegenc.h"
#include "venc_ring.h"

#include <vector>

bool writeSnapshot(const CaptureFrame &frame, int width, int height)
{
    const JPEGEncParams params = {width, height, 75, 0, 0, 0, 1};
    JPEGEncoder *enc = jpegenc_open(&params);
    if (!enc)
        return false;
    std::vector<uint8_t> out(sizeof(EncodedFrame) + FRAME_RING_BUFFER_SIZE);
    EncodedFrame *f = reinterpret_cast<EncodedFrame *>(out.data());
    f->capacity = FRAME_RING_BUFFER_SIZE;
    CaptureFrame in = frame;
    const bool ok = jpegenc_encode_frame(enc, &in, f) == 0;
    jpegenc_close(enc);
    if (ok) {
        char path[31];
        snapshot_file_write_for_cgi(ENCODED_FRAME_DATA(f), f->length, path);
    }
    return ok;
}
