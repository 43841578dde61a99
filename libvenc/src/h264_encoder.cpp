// The H.264 encoder wrapper: opens /dev/f264enc with the stream's
// parameters, picks each frame's QP through the rate control (or keeps a
// fixed one), encodes into the caller's EncodedFrame and runs the motion
// detection every interval-th P frame on the driver's macroblock data.
// The driver reads the planes in place and writes the bitstream straight
// into the caller's data area: nothing is copied here.
#include "encoder_common.h"
#include "encoder_open.h"
#include "venc_h264enc.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Encodes pictures through one driver handle while steering the QP and watching for motion. The
// open runs a chain of set-up steps on a zeroed H264Encoder; a step that fails hands the
// half-built record to releaseEncoder, which also serves the close. For a frame, encode sends
// currentQP to the driver, and the QP and length that come back feed the rate control, which sets
// currentQP for the next frame. No lock guards the record, so calls on one encoder must not
// overlap.
const char kDevice[] = "/dev/f264enc";

bool validQP(int qp) { return qp >= 1 && qp <= 51; }

// Parameters the driver or the sizes below cannot take; false after the message.
bool checkParams(const H264EncParams *p)
{
    if (p->width < H264ENC_MIN_WIDTH || p->width > H264ENC_MAX_WIDTH || p->height < H264ENC_MIN_HEIGHT ||
        p->height > H264ENC_MAX_HEIGHT) {
        fprintf(stderr, "H264: picture size %dx%d outside %dx%d..%dx%d\n", p->width, p->height, H264ENC_MIN_WIDTH,
                H264ENC_MIN_HEIGHT, H264ENC_MAX_WIDTH, H264ENC_MAX_HEIGHT);
        return false;
    }
    // A bitrate of 0 means a fixed QP and the bounds are ignored: initial 26 with maximum and
    // minimum 0 passes.
    const bool bounds = p->bitrate != 0;
    if (!validQP(p->initialQP) || (bounds && (!validQP(p->maxQP) || !validQP(p->minQP)))) {
        fprintf(stderr, "H264: QP out of 1..51 (initial %d, maximum %d, minimum %d)\n", p->initialQP, p->maxQP,
                p->minQP);
        return false;
    }
    if (bounds && p->minQP > p->maxQP) {
        fprintf(stderr, "H264: minimum QP %d above maximum QP %d\n", p->minQP, p->maxQP);
        return false;
    }
    // h264enc_md_param refuses a null map, and h264enc_open does not look at its result, so the
    // map has to be checked here.
    if (!p->motion.sensitivityMap) {
        fprintf(stderr, "H264: no motion sensitivity map\n");
        return false;
    }
    return true;
}

// Copes with a half-opened encoder because the record starts zeroed with fd at -1: buffers not yet
// allocated are null, which free ignores, and an unopened device is not closed.
void releaseEncoder(H264Encoder *enc)
{
    favc_motion_info_end(&enc->mdCfg, &enc->mdRes, &enc->md);
    if (enc->fd >= 0)
        close(enc->fd);
    free(enc->mbInfo);
    free(enc);
}

FavcEncodeInit initRecord(const H264EncParams *p)
{
    FavcEncodeInit r;
    memset(&r, 0, sizeof r);
    int units = 0, scale = 0;
    // The driver takes the frame rate as the units and scale pair derived here. Words that are not
    // set below are sent as 0.
    get_framerate(static_cast<float>(p->fps), &units, &scale);
    r.word[0] = 0x00040011;
    r.word[1] = r.word[17] = static_cast<uint32_t>(p->width);
    r.word[2] = r.word[18] = static_cast<uint32_t>(p->height);
    r.word[3] = static_cast<uint32_t>(units);
    r.word[4] = static_cast<uint32_t>(scale);
    r.word[5] = static_cast<uint32_t>(p->gop);
    r.word[19] = 10;
    r.word[20] = 1;
    return r;
}

FavcEncodeVui vuiRecord()
{
    FavcEncodeVui v;
    memset(&v, 0, sizeof v);
    v.videoFormat = 5;
    v.fullRange = 1;
    v.colourPrimaries = v.transfer = v.matrix = 2;
    v.flag20 = 1;
    return v;
}

int encode(H264Encoder *enc, CaptureFrame *in, EncodedFrame *out, bool forceI)
{
    if (!enc || !in || !out || out->capacity <= 0)
        return -1;
    FavcEncodeFrame req;
    memset(&req, 0, sizeof req);
    req.qp = enc->currentQP;
    req.word4 = req.word8 = -1;
    req.frameType = forceI ? 1 : -1;
    req.y = reinterpret_cast<venc_addr_t>(in->y);
    req.u = reinterpret_cast<venc_addr_t>(in->u);
    req.output = reinterpret_cast<venc_addr_t>(ENCODED_FRAME_DATA(out));
    // The driver answers in the same request: QP used, length and frame type. A failed call
    // changes only encodeErrors, so the next frame goes out with the same QP and motion count.
    if (ioctl(enc->fd, FAVC_IOCTL_ENCODE_FRAME, &req) < 0) {
        perror("FAVC_IOCTL_ENCODE_FRAME\n");
        enc->encodeErrors++;
        return -1;
    }
    const int16_t qpUsed = static_cast<int16_t>(req.qp & 0xffff);
    // A negative length becomes 0 instead of a huge unsigned number.
    const uint32_t length = req.length > 0 ? static_cast<uint32_t>(req.length) : 0;

    return venc_encoder::finishFrame(
        enc, out, forceI, req.frameType, length, enc->mdCfg.enable != 0, enc->mdCfg.interval, "H264",
        [&] {
            // With equal bounds the open did not initialise rc, so currentQP has to stay at the
            // fixed value. The update gets the driver's full length, before it is clipped to the
            // capacity.
            if (enc->rateControl && enc->maxQP != enc->minQP) {
                H264RateControlUpdate(&enc->rc, qpUsed, static_cast<int>(length), req.frameType != 0);
                enc->currentQP = enc->rc.currentQP;
            }
        },
        [&] {
            if (ioctl(enc->fd, FAVC_IOCTL_GET_SYSINFO, enc->mbInfo) < 0)
                perror("FAVC_IOCTL_GET_SYSINFO\n");
            favc_motion_detection(enc->mbInfo, &enc->mdCfg, &enc->mdRes, &enc->md);
            // An alarm needs a count above the threshold, so 30 against 30 stays quiet; 30 in an
            // area of 120 reports 25 percent. A run blanked by a brightness change has zero counts
            // and sets no bit.
            venc_encoder::reportWindows(
                out, enc->mdRes.count, MD_WINDOWS, [&](int w) { return enc->mdCfg.window[MD_WIN_THRESHOLD][w]; },
                [&](int w) { return enc->mdCfg.window[MD_WIN_AREA][w]; });
        });
}

}  // namespace

extern "C" H264Encoder *h264enc_open(const H264EncParams *p)
{
    if (!p || !checkParams(p))
        return nullptr;
    H264Encoder *enc = venc_encoder::allocate<H264Encoder>();
    if (enc) {
        enc->fd = -1;
        enc->rateControl = p->bitrate != 0;
        enc->initialQP = p->initialQP;
        enc->maxQP = p->maxQP;
        enc->minQP = p->minQP;
    }
    FavcEncodeInit init = initRecord(p);
    FavcEncodeVui vui = vuiRecord();
    return venc_encoder::runOpenSteps(
        enc, releaseEncoder, [&] { return venc_encoder::openDevice(enc->fd, kDevice); },
        [&] {
            // Rounds up so that a partly covered macroblock counts: a height of 1080 gives 1095 /
            // 16 = 68 rows. The following steps size the buffer and the maps from these.
            enc->columns = (p->width + 15) / 16;
            enc->rows = (p->height + 15) / 16;
            enc->framesSinceMotion = 0;
            return venc_encoder::allocateMacroblocks(enc->mbInfo, enc->columns, enc->rows, MD_MB_INFO_SIZE, "SYSINFO");
        },
        [&] { return favc_motion_info_init(&enc->mdCfg, &enc->mdRes, &enc->md, enc->columns, enc->rows) == 0; },
        [&] {
            // Needs the maps allocated by the step before. The caller's sensitivity map is copied,
            // so it need not outlive the open.
            h264enc_md_param(&enc->mdCfg, &p->motion, enc->columns, enc->rows);
            if (enc->rateControl) {
                // Equal bounds override the caller's initial QP: initial 26 with both bounds at 30
                // encodes at 30.
                if (enc->maxQP == enc->minQP) {
                    enc->initialQP = enc->maxQP = enc->minQP;  // fixed QP: no rate control
                } else {
                    memset(&enc->rc, 0, sizeof enc->rc);
                    H264RateControlInit(&enc->rc, static_cast<uint32_t>(p->bitrate), 8, 100, 100,
                                        static_cast<float>(p->fps), enc->maxQP, enc->minQP, enc->initialQP, 0, 0);
                }
            }
            enc->currentQP = enc->initialQP;
            return true;
        },
        [&] { return venc_encoder::driverRequest(enc->fd, FAVC_IOCTL_ENCODE_INIT, &init, "FAVC_IOCTL_ENCODE_INIT"); },
        [&] { return venc_encoder::driverRequest(enc->fd, FAVC_IOCTL_ENCODE_VUI, &vui, "FAVC_IOCTL_ENCODE_VUI"); },
        [&] {
            mono_gettimeofday(&enc->openTime, nullptr);
            enc->framesEncoded = 0;
            return true;
        });
}

extern "C" int h264enc_encode_frame(H264Encoder *enc, CaptureFrame *in, EncodedFrame *out)
{
    return encode(enc, in, out, false);
}

// Uses currentQP as well, but the rate control and the motion count are skipped afterwards, so the
// next frame's QP is unchanged.
extern "C" int h264enc_encode_I_frame(H264Encoder *enc, CaptureFrame *in, EncodedFrame *out)
{
    return encode(enc, in, out, true);
}

extern "C" int h264enc_md_param(struct md_cfg *dst, const struct md_cfg *src, int columns, int rows)
{
    if (!dst || !src || !dst->sensitivityMap || !src->sensitivityMap || columns <= 0 || rows <= 0)
        return -1;  // the configuration is kept
    // Copied field by field because dst owns its maps: assigning the whole struct would replace
    // the pointers that are freed later. The brightness settings from favc_motion_info_init stay.
    // Both maps must hold columns x rows bytes.
    dst->enable = src->enable;
    dst->interval = src->interval;
    memcpy(dst->window, src->window, sizeof dst->window);
    memcpy(dst->sensitivityMap, src->sensitivityMap, static_cast<size_t>(columns) * rows);
    return 0;
}

extern "C" int h264enc_md_update(H264Encoder *enc, const struct md_cfg *cfg)
{
    if (!enc)
        return -1;
    return h264enc_md_param(&enc->mdCfg, cfg, enc->columns, enc->rows);
}

extern "C" int h264enc_bitrate_update(H264Encoder *enc, H264EncParams *params, int bitrate)
{
    if (!enc || !params)
        return -1;
    // The rate-control flag stays: an encoder opened on a fixed QP keeps it.
    const int result = H264RateControlReInit(&enc->rc, static_cast<uint32_t>(bitrate), static_cast<float>(params->fps),
                                             params->maxQP, params->minQP, 0, 0);
    // A failed re-initialisation leaves the old rate in params. currentQP is not changed here; the
    // new rate reaches it through a later frame's update.
    if (result == 0)
        params->bitrate = bitrate;
    return result;
}

extern "C" int h264enc_close(H264Encoder *enc) { return venc_encoder::closeEncoder(enc, releaseEncoder); }
