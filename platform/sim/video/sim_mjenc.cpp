// The hardware JPEG encoder, /dev/mjenc.  Real baseline JPEG from
// libjpeg-turbo of the planes at the request's addresses, at the request's
// quality (the IJG scaling of the standard tables, clamped to 1..99), on
// the standard Huffman tables.
//
// Our choices where the real driver's are unknown:
// - the picture format byte is the sampling, numbered as RTP/JPEG types:
//   0 is 4:2:2 (each 4:2:0 chroma row used twice), 1 is 4:2:0; any other
//   value is refused with EINVAL;
// - the planes must lie in the program's mapping of a capture buffer, read
//   in that buffer's layout (as the H.264 encoder reads them);
// - the output is a fixed 197-byte header (SOI, JFIF APP0, two DQT, SOF0, a
//   DRI of interval 0, SOS at byte 183) with no DHT segment, then the scan
//   data and EOI;
// - CURR_QTBL writes the quality-50 tables, 64 int32 each, row by row;
// - the driver is told no capacity: it reads the capacity field of the
//   EncodedFrame head, writes at most that much and reports the true length.
#include "planar_jpeg.h"
#include "sim_device.h"
#include "sim_encoder.h"
#include "sim_real.h"

#include "venc_jpegenc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

struct Encoder {
    bool created = false;
    int width = 0, height = 0;
    std::vector<uint8_t> planar;
};

int encOpen(const SimDevice *, int flags, void **state)
{
    int fd = sim_encoder_descriptor(flags);
    if (fd < 0)
        return -1;
    *state = new Encoder;
    return fd;
}

void encClose(SimOpen *o) { delete static_cast<Encoder *>(o->state); }

void put16(std::vector<uint8_t> &out, unsigned v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// libjpeg's JPEG, rebuilt into the fixed header form.  Returns false when
// its markers are not the expected ones.
bool rebuild(const uint8_t *jpeg, size_t size, int width, int height, bool sampling420, std::vector<uint8_t> &out)
{
    const uint8_t *tables[2] = {nullptr, nullptr};
    size_t i = 2, scan = 0;
    while (i + 4 <= size && jpeg[i] == 0xFF) {
        const uint8_t marker = jpeg[i + 1];
        const size_t len = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (i + 2 + len > size)
            return false;
        if (marker == 0xDB) {
            for (size_t k = i + 4; k + 65 <= i + 2 + len; k += 65)
                if ((jpeg[k] & 0xF0) == 0 && (jpeg[k] & 0x0F) < 2)
                    tables[jpeg[k] & 0x0F] = jpeg + k + 1;
        } else if (marker == 0xDA) {
            scan = i + 2 + len;
            break;
        }
        i += 2 + len;
    }
    if (!scan || !tables[0] || !tables[1])
        return false;
    static const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                   0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    out.assign(head, head + sizeof head);
    for (int t = 0; t < 2; t++) {
        const uint8_t dqt[] = {0xFF, 0xDB, 0x00, 0x43, static_cast<uint8_t>(t)};
        out.insert(out.end(), dqt, dqt + sizeof dqt);
        out.insert(out.end(), tables[t], tables[t] + 64);
    }
    const uint8_t sof[] = {0xFF, 0xC0, 0x00, 0x11, 0x08};
    out.insert(out.end(), sof, sof + sizeof sof);
    put16(out, static_cast<unsigned>(height));
    put16(out, static_cast<unsigned>(width));
    const uint8_t comps[] = {0x03, 0x01, static_cast<uint8_t>(sampling420 ? 0x22 : 0x21), 0x00, 0x02, 0x11, 0x01, 0x03,
                             0x11, 0x01};
    out.insert(out.end(), comps, comps + sizeof comps);
    static const uint8_t tail[] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x0C,
                                   0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    out.insert(out.end(), tail, tail + sizeof tail);
    out.insert(out.end(), jpeg + scan, jpeg + size);
    return out.size() > 197 && out[183] == 0xFF && out[184] == 0xDA;
}

// Encodes the planes and rebuilds the JPEG; false when libjpeg's markers are
// not the expected ones.
bool encodeJpeg(const uint8_t *y, const uint8_t *u, const uint8_t *v, int w, int h, int quality, bool sampling420,
                std::vector<uint8_t> &out)
{
    const std::vector<uint8_t> jpeg = planar_jpeg(y, u, v, w, h, quality, sampling420);
    return rebuild(jpeg.data(), jpeg.size(), w, h, sampling420, out);
}

int encodeOne(Encoder *e, FmjpegEncodeOne *req, SimLogLine &line)
{
    if (!e->created || !req->y || !req->u || !req->v || !req->output)
        return sim_fail(line, EINVAL);
    if (req->pictureFormat > 1)
        return sim_fail(line, EINVAL);
    const bool sampling420 = req->pictureFormat == 1;
    const int w = e->width, h = e->height;
    uint8_t *y = reinterpret_cast<uint8_t *>(req->y);
    uint8_t *u = reinterpret_cast<uint8_t *>(req->u);
    uint8_t *v = reinterpret_cast<uint8_t *>(req->v);
    if (sim_request_planes(line, y, u, v, w, h, e->planar) < 0)
        return -1;
    const int quality = req->quality < 1 ? 1 : (req->quality > 99 ? 99 : req->quality);
    std::vector<uint8_t> bits;
    if (!encodeJpeg(y, u, v, w, h, quality, sampling420, bits))
        return sim_fail(line, EIO);

    req->length = sim_deliver_output(line, reinterpret_cast<uint8_t *>(req->output), bits.data(), bits.size());
    return 0;
}

// The quality-50 tables, row by row.
void currentTables(int32_t *out)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 64; k++)
            out[t * 64 + k] = c.quant_tbl_ptrs[t]->quantval[k];
    jpeg_destroy_compress(&c);
}

int encIoctl(SimOpen *o, unsigned long request, void *arg)
{
    static const SimRequestName names[] = {
        {FMJPEG_IOCTL_ENCODE_CREATE, "FMJPEG_IOCTL_ENCODE_CREATE"},
        {FMJPEG_IOCTL_ENCODE_CURR_QTBL, "FMJPEG_IOCTL_ENCODE_CURR_QTBL"},
        {FMJPEG_IOCTL_ENCODE_ONE, "FMJPEG_IOCTL_ENCODE_ONE"},
    };
    Encoder *e = static_cast<Encoder *>(o->state);
    SimLogLine line(o->dev->path, "ioctl");
    if (sim_request_prologue(line, names, request, arg) < 0)
        return -1;

    switch (request) {
    case FMJPEG_IOCTL_ENCODE_CREATE: {
        const auto *c = static_cast<const FmjpegEncodeCreate *>(arg);
        line.hex("w0", c->tag)
            .field("w4", c->word4)
            .field("w8", c->word8)
            .field("w12", c->word12)
            .field("width", c->width)
            .field("height", c->height)
            .field("b24", c->byte24)
            .field("w28", c->word28)
            .field("w32", c->word32)
            .field("w36", c->width2)
            .field("w40", c->height2);
        if (c->width < H264ENC_MIN_WIDTH || c->width > H264ENC_MAX_WIDTH || c->height < H264ENC_MIN_HEIGHT ||
            c->height > H264ENC_MAX_HEIGHT || c->width % 16 || c->height % 2)
            return sim_fail(line, EINVAL);
        e->width = c->width;
        e->height = c->height;
        e->created = true;
        break;
    }
    case FMJPEG_IOCTL_ENCODE_CURR_QTBL: currentTables(static_cast<int32_t *>(arg)); break;
    case FMJPEG_IOCTL_ENCODE_ONE: {
        auto *req = static_cast<FmjpegEncodeOne *>(arg);
        line.field("quality", req->quality)
            .field("format", req->pictureFormat)
            .field("w28", req->word[0])
            .field("w32", req->word[1])
            .field("w36", req->word[2])
            .field("w40", req->word[3]);
        if (encodeOne(e, req, line) < 0)
            return -1;  // logged by encodeOne
        break;
    }
    default: return sim_fail(line, ENOTTY);
    }
    line.done(0, 0);
    return 0;
}

}  // namespace

const SimDevice sim_mjenc = {"/dev/mjenc", encOpen, encIoctl, encClose, nullptr, nullptr};
