// The JPEG encoder wrapper: opens /dev/mjenc for a picture size, keeps the
// quality and picture format every frame is sent with, and holds the
// quantisation tables that quality implies, in zigzag order, for RTP/JPEG
// to carry in-band.  The driver writes straight into the caller's data
// area: nothing is copied here.
#include "venc_jpegenc.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns captured pictures into JPEG frames through a kernel driver, with one handle per picture
// size. jpegenc_open comes first: it checks the size, opens the device, makes the create request
// and only then works out the tables from the quality. jpegenc_encode_frame hands the plane and
// output addresses to the driver in one request, then settles the frame's length and the running
// counters from the reply. jpegenc_get_qt_tables reads back what the open computed, and
// jpegenc_close ends the handle. All state sits in the handle without a lock, so callers must not
// overlap calls on one handle.
const char kDevice[] = "/dev/mjenc";

// The JPEG standard's example tables (luminance, chrominance), row by row.
const int kLumaBase[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChromaBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                             99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural position of the k-th coefficient of the zigzag scan.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Fills zigzagOut in scan order: entry k comes from base[kZigzag[k]], so entry 2 is taken from
// natural position 8. Quality is held to 1..99 first, which keeps the division below from meeting
// zero and the scale from reaching zero.
void scaleTable(const int *base, int quality, int32_t *zigzagOut)
{
    const int q = quality <= 0 ? 1 : (quality >= 100 ? 99 : quality);
    // Quality 50 gives scale 100 and leaves the base table unchanged; 75 gives 50, turning 16 into
    // (16 * 50 + 50) / 100 = 8; 10 gives 500.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    for (int k = 0; k < 64; k++) {
        int v = (base[kZigzag[k]] * scale + 50) / 100;
        // Entries must stay in 1..255 because jpegenc_get_qt_tables narrows them to bytes. At
        // scale 2 a base of 16 works out as 0 and becomes 1; at scale 500 a base of 99 works out
        // as 495 and becomes 255.
        zigzagOut[k] = v < 1 ? 1 : (v > 255 ? 255 : v);
    }
}

// Also serves the failure paths of jpegenc_open, where fd is negative if the device did not open,
// hence the test before close.
void releaseEncoder(JPEGEncoder *enc)
{
    if (enc->fd >= 0)
        close(enc->fd);
    free(enc);
}

}  // namespace

extern "C" JPEGEncoder *jpegenc_open(const JPEGEncParams *p)
{
    if (!p)
        return nullptr;
    if (p->width < H264ENC_MIN_WIDTH || p->width > H264ENC_MAX_WIDTH || p->height < H264ENC_MIN_HEIGHT ||
        p->height > H264ENC_MAX_HEIGHT) {
        fprintf(stderr, "JPEG: picture size %dx%d outside %dx%d..%dx%d\n", p->width, p->height, H264ENC_MIN_WIDTH,
                H264ENC_MIN_HEIGHT, H264ENC_MAX_WIDTH, H264ENC_MAX_HEIGHT);
        return nullptr;
    }
    JPEGEncoder *enc = static_cast<JPEGEncoder *>(calloc(1, sizeof(JPEGEncoder)));
    if (!enc) {
        perror("malloc");
        return nullptr;
    }
    enc->fd = open(kDevice, O_RDWR);
    if (enc->fd < 0) {
        perror(kDevice);
        releaseEncoder(enc);
        return nullptr;
    }
    enc->pictureFormat = p->pictureFormat;
    enc->quality = p->quality;

    FmjpegEncodeCreate &c = enc->create;
    c.tag = FMJPEG_CREATE_TAG;
    c.word8 = p->createWord8;
    c.width = c.width2 = p->width;
    c.height = c.height2 = p->height;
    c.byte24 = static_cast<uint8_t>(p->createByte24);
    // The driver learns the picture size here, before any other request is made on this
    // descriptor.
    if (ioctl(enc->fd, FMJPEG_IOCTL_ENCODE_CREATE, &c) < 0) {
        perror("ioctl - FMJPEG_IOCTL_ENCODE_CREATE");
        releaseEncoder(enc);
        return nullptr;
    }
    // A failure here fails the open. The scaled tables are written after this request, so whatever
    // it leaves in lumaTable is replaced.
    if (ioctl(enc->fd, FMJPEG_IOCTL_ENCODE_CURR_QTBL, enc->lumaTable) < 0) {
        perror("ioctl - FMJPEG_IOCTL_ENCODE_CURR_QTBL");
        releaseEncoder(enc);
        return nullptr;
    }
    scaleTable(kLumaBase, enc->quality, enc->lumaTable);
    scaleTable(kChromaBase, enc->quality, enc->chromaTable);
    mono_gettimeofday(&enc->openTime, nullptr);
    enc->framesEncoded = 0;
    return enc;
}

extern "C" int jpegenc_encode_frame(JPEGEncoder *enc, CaptureFrame *in, EncodedFrame *out)
{
    if (!enc || !in || !out || out->capacity <= 0)
        return -1;
    FmjpegEncodeOne req;
    // Fields not assigned below reach the driver as zero.
    memset(&req, 0, sizeof req);
    req.y = reinterpret_cast<venc_addr_t>(in->y);
    req.u = reinterpret_cast<venc_addr_t>(in->u);
    req.v = reinterpret_cast<venc_addr_t>(in->v);
    req.output = reinterpret_cast<venc_addr_t>(ENCODED_FRAME_DATA(out));
    req.quality = enc->quality;
    req.pictureFormat = static_cast<uint8_t>(enc->pictureFormat);
    for (int32_t &w : req.word)
        w = -1;
    if (ioctl(enc->fd, FMJPEG_IOCTL_ENCODE_ONE, &req) < 0) {
        perror("ioctl - FMJPEG_IOCTL_ENCODE_ONE");
        return -1;
    }
    // A negative length from the driver counts as an empty frame.
    const uint32_t length = req.length > 0 ? static_cast<uint32_t>(req.length) : 0;
    const uint32_t capacity = static_cast<uint32_t>(out->capacity);
    int result = 0;
    // A frame of 70000 bytes for a capacity of 65536 is delivered as 65536 bytes, adds 4464 to
    // bytesTruncated and returns -1. It still counts in framesEncoded and bytesDelivered, unlike a
    // failed request, which changes no counter.
    if (length > capacity) {
        const uint32_t excess = length - capacity;
        out->length = out->capacity;
        enc->bytesTruncated += excess;
        fprintf(stderr, "jpeg: frame %u bytes %u bytes truncated !\n", length, excess);
        result = -1;
    } else {
        out->length = static_cast<int32_t>(length);
    }
    enc->framesEncoded++;
    enc->bytesDelivered += static_cast<uint32_t>(out->length);
    return result;
}

extern "C" int jpegenc_get_qt_tables(JPEGEncoder *enc, uint8_t *dst, unsigned capacity, uint16_t *length)
{
    if (!enc || !dst || !length)
        return -1;
    if (capacity < JPEGENC_TABLE_BYTES) {
        fprintf(stderr, "Fatal: table size too small\n");
        return -1;
    }
    // Luminance fills bytes 0 to 63 and chrominance bytes 64 to 127, both still in zigzag order.
    for (int k = 0; k < 64; k++) {
        dst[k] = static_cast<uint8_t>(enc->lumaTable[k]);
        dst[64 + k] = static_cast<uint8_t>(enc->chromaTable[k]);
    }
    *length = JPEGENC_TABLE_BYTES;
    return 0;
}

extern "C" int jpegenc_change_JPGPIC(JPEGEncoder *enc, int pictureFormat)
{
    if (!enc)
        return -1;
    // Takes effect with the next jpegenc_encode_frame, which copies the format into its request;
    // the driver is not called here.
    enc->pictureFormat = pictureFormat;
    return pictureFormat;
}

extern "C" int jpegenc_close(JPEGEncoder *enc)
{
    if (!enc)
        return 0;
    releaseEncoder(enc);
    return 0;
}
