// The hardware MPEG-4 encoder, /dev/fenc.  Real MPEG-4 part 2 from
// libavcodec of the planes at the request's addresses, at the request's QP
// as a constant quantiser, with INIT's GOP and frame rate; type 1 forces an
// I frame; the QP used and the frame type come back.
//
// Our choices where the real driver's are unknown:
// - the planes must lie in the program's mapping of a capture buffer, read
//   in that buffer's layout (as the H.264 encoder reads them);
// - the headers (VOS, VOL) go in-band in front of every I frame;
// - the driver is told no capacity: it reads the capacity field of the
//   EncodedFrame head, writes at most that much and reports the true length;
// - macroblock records (ENCODE_INFO, 24 bytes) come from the frame just
//   encoded and the one before: type 3 (intra) on I frames and where the
//   best 16x16 match costs more than the block's own variance, else 0;
//   component A the horizontal and B the vertical vector of a three-step
//   search; the best match's SAD.
#include "sim_device.h"
#include "sim_encoder.h"
#include "sim_motion.h"
#include "sim_real.h"

#include "venc_mpeg4enc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

struct Encoder {
    Fmpeg4EncodeInit init;
    bool initDone = false;
    AVCodecContext *ctx = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    std::vector<uint8_t> luma, previousLuma;
    std::vector<uint8_t> planar;
    bool lastIntra = true;
    int64_t pts = 0;
};

int width(const Encoder *e) { return static_cast<int>(e->init.word[1]); }

int height(const Encoder *e) { return static_cast<int>(e->init.word[2]); }

void closeCodec(Encoder *e)
{
    av_packet_free(&e->packet);
    av_frame_free(&e->frame);
    avcodec_free_context(&e->ctx);
}

int encOpen(const SimDevice *, int flags, void **state)
{
    int fd = sim_encoder_descriptor(flags);
    if (fd < 0)
        return -1;
    *state = new Encoder;
    return fd;
}

void encClose(SimOpen *o)
{
    Encoder *e = static_cast<Encoder *>(o->state);
    closeCodec(e);
    delete e;
}

bool openCodec(Encoder *e)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return false;
    e->ctx = avcodec_alloc_context3(codec);
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    if (!e->ctx || !e->frame || !e->packet)
        return false;
    e->ctx->width = width(e);
    e->ctx->height = height(e);
    e->ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    e->ctx->time_base = AVRational{static_cast<int>(e->init.word[10]), static_cast<int>(e->init.word[11])};
    const int gop = static_cast<int>(e->init.word[12]);
    e->ctx->gop_size = gop > 0 ? gop : 25;
    e->ctx->max_b_frames = 0;
    e->ctx->thread_count = 1;
    e->ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // The whole MPEG-4 range: libavcodec's default minimum of 2 would code a
    // request for QP 1 at 2.
    e->ctx->qmin = 1;
    e->ctx->qmax = 31;
    if (avcodec_open2(e->ctx, codec, nullptr) < 0)
        return false;
    e->frame->format = AV_PIX_FMT_YUV420P;
    e->frame->width = width(e);
    e->frame->height = height(e);
    return true;
}

int encodeFrame(Encoder *e, Fmpeg4EncodeFrame *req, SimLogLine &line)
{
    const int qp = req->qp < 1 ? 1 : (req->qp > 31 ? 31 : req->qp);
    if (!e->initDone || !req->y || !req->u || !req->v || !req->output)
        return sim_fail(line, EINVAL);
    if (!e->ctx && !openCodec(e)) {
        closeCodec(e);
        return sim_fail(line, EIO);
    }
    const int w = width(e), h = height(e);
    uint8_t *y = reinterpret_cast<uint8_t *>(req->y);
    uint8_t *u = reinterpret_cast<uint8_t *>(req->u);
    uint8_t *v = reinterpret_cast<uint8_t *>(req->v);
    if (sim_request_planes(line, y, u, v, w, h, e->planar) < 0)
        return -1;
    AVFrame *f = e->frame;
    f->data[0] = y;
    f->data[1] = u;
    f->data[2] = v;
    f->linesize[0] = w;
    f->linesize[1] = f->linesize[2] = w / 2;
    f->pts = e->pts++;
    f->quality = qp * FF_QP2LAMBDA;
    f->pict_type = req->frameType == 1 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(e->ctx, f) < 0 || avcodec_receive_packet(e->ctx, e->packet) < 0)
        return sim_fail(line, EIO);
    const bool intra = (e->packet->flags & AV_PKT_FLAG_KEY) != 0;
    e->previousLuma.swap(e->luma);
    e->luma.assign(y, y + static_cast<size_t>(w) * h);
    e->lastIntra = intra;

    req->qp = qp;
    req->frameType = intra ? 1 : 0;
    line.field("qp_used", qp).field("type", req->frameType);
    req->length = sim_deliver_output(line, reinterpret_cast<uint8_t *>(req->output), e->packet->data,
                                     static_cast<size_t>(e->packet->size));
    av_packet_unref(e->packet);
    return 0;
}

void macroblockInfo(const Encoder *e, uint8_t *out)
{
    const int w = width(e), h = height(e);
    const int columns = (w + 15) / 16, rows = (h + 15) / 16;
    const bool havePrevious = e->previousLuma.size() == e->luma.size() && !e->luma.empty();
    const SimPlanes planes = {e->luma.data(), e->previousLuma.data(), w, h};
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const int x = c * 16, y = r * 16;
            int16_t type = 3, a = 0, b = 0;
            uint32_t sad = 0;
            if (!e->lastIntra && havePrevious && x + 16 <= w && y + 16 <= h) {
                uint32_t sum = 0, sumSq = 0;
                for (int i = 0; i < 16; i++)
                    for (int j = 0; j < 16; j++) {
                        const uint32_t p = e->luma[static_cast<size_t>(y + i) * w + x + j];
                        sum += p;
                        sumSq += p * p;
                    }
                int bx, by;
                long cost;
                sim_block_match(planes, x, y, 16, bx, by, cost);
                const long intraCost = (static_cast<long>(sumSq) - static_cast<long>(sum) * sum / 256) / 16 + 512;
                type = cost < 0 || cost > intraCost ? 3 : 0;
                a = static_cast<int16_t>(bx);
                b = static_cast<int16_t>(by);
                sad = cost < 0 ? 0 : static_cast<uint32_t>(cost);
            }
            uint8_t *mb = out + (static_cast<size_t>(r) * columns + c) * FV_MB_INFO_SIZE;
            memset(mb, 0, FV_MB_INFO_SIZE);
            memcpy(mb + FV_MB_TYPE, &type, 2);
            memcpy(mb + FV_MB_B, &b, 2);
            memcpy(mb + FV_MB_A, &a, 2);
            memcpy(mb + FV_MB_SAD, &sad, 4);
        }
}

int encIoctl(SimOpen *o, unsigned long request, void *arg)
{
    static const SimRequestName names[] = {
        {FMPEG4_IOCTL_ENCODE_INIT, "FMPEG4_IOCTL_ENCODE_INIT"},
        {FMPEG4_IOCTL_ENCODE_FRAME, "FMPEG4_IOCTL_ENCODE_FRAME"},
        {FMPEG4_IOCTL_ENCODE_INFO, "FMPEG4_IOCTL_ENCODE_INFO"},
    };
    Encoder *e = static_cast<Encoder *>(o->state);
    SimLogLine line(o->dev->path, "ioctl");
    if (sim_request_prologue(line, names, request, arg) < 0)
        return -1;

    switch (request) {
    case FMPEG4_IOCTL_ENCODE_INIT: {
        const auto *init = static_cast<const Fmpeg4EncodeInit *>(arg);
        line.hex("w0", init->word[0])
            .field("width", init->word[1])
            .field("height", init->word[2])
            .field("w3", init->word[3])
            .field("w4", init->word[4])
            .field("units", init->word[10])
            .field("scale", init->word[11])
            .field("gop", init->word[12])
            .field("w15", init->word[15]);
        const uint32_t w = init->word[1], h = init->word[2];
        if (w < H264ENC_MIN_WIDTH || w > H264ENC_MAX_WIDTH || h < H264ENC_MIN_HEIGHT || h > H264ENC_MAX_HEIGHT ||
            w % 2 || h % 2 || init->word[10] == 0 || init->word[11] == 0)
            return sim_fail(line, EINVAL);
        closeCodec(e);
        e->init = *init;
        e->initDone = true;
        break;
    }
    case FMPEG4_IOCTL_ENCODE_FRAME: {
        auto *req = static_cast<Fmpeg4EncodeFrame *>(arg);
        line.field("qp", req->qp).field("type_in", req->frameType);
        if (encodeFrame(e, req, line) < 0)
            return -1;  // logged by encodeFrame
        break;
    }
    case FMPEG4_IOCTL_ENCODE_INFO:
        if (e->luma.empty())
            return sim_fail(line, EINVAL);
        macroblockInfo(e, static_cast<uint8_t *>(arg));
        break;
    default: return sim_fail(line, ENOTTY);
    }
    line.done(0, 0);
    return 0;
}

}  // namespace

const SimDevice sim_fenc = {"/dev/fenc", encOpen, encIoctl, encClose, nullptr, nullptr};
