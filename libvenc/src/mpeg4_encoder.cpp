// The MPEG-4 encoder wrapper: the H.264 wrapper's shape on /dev/fenc, with
// the bit rate in kbit/s, rate control whenever flagged, and the motion
// detection on this encoder's 24-byte macroblock records.  The driver reads
// the planes in place and writes into the caller's data area.
#include "encoder_common.h"
#include "encoder_open.h"
#include "venc_mpeg4enc.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Encodes captured pictures as MPEG-4 and, on the way, feeds rate control and motion detection.
// mpeg4enc_open validates the parameters, then builds the handle in steps that lean on one
// another, ending with the driver's init request. Both frame calls go through encode, which sends
// the current QP, reads back the type, length and QP, and leaves the rest to finishFrame with one
// callback for rate control and one for detection. The handle carries the state between frames:
// currentQP, the rate control record, the motion configuration and the detector's maps.
const char kDevice[] = "/dev/fenc";
// The largest rate in kbit/s whose bit/s value fits the rate control's word.
const int kMaxKbps = 4294967;

// Both ends of the range are allowed.
bool validQP(int qp) { return qp >= MPEG4ENC_MIN_QP && qp <= MPEG4ENC_MAX_QP; }

bool checkParams(const MPEG4EncParams *p)
{
    if (p->width < H264ENC_MIN_WIDTH || p->width > H264ENC_MAX_WIDTH || p->height < H264ENC_MIN_HEIGHT ||
        p->height > H264ENC_MAX_HEIGHT) {
        fprintf(stderr, "MPEG4: picture size %dx%d outside %dx%d..%dx%d\n", p->width, p->height, H264ENC_MIN_WIDTH,
                H264ENC_MIN_HEIGHT, H264ENC_MAX_WIDTH, H264ENC_MAX_HEIGHT);
        return false;
    }
    // The maximum and minimum QP matter only to rate control, so without it they may hold
    // anything. With it, a minimum of 10 and a maximum of 5 is refused, while the initial QP is
    // not compared with either bound.
    const bool bounds = p->rateControl != 0;
    if (!validQP(p->initialQP) || (bounds && (!validQP(p->maxQP) || !validQP(p->minQP) || p->minQP > p->maxQP))) {
        fprintf(stderr, "MPEG4: QP out of 1..31 or minimum above maximum (initial %d, maximum %d, minimum %d)\n",
                p->initialQP, p->maxQP, p->minQP);
        return false;
    }
    // 4294967 kbit/s becomes 4294967000 bit/s, just under the 32-bit limit of 4294967295; one more
    // kbit/s would give 4294968000 and wrap.
    if (bounds && p->bitrate > kMaxKbps) {  // its bit/s would not fit the rate control's word
        fprintf(stderr, "MPEG4: bit rate %d kbit/s out of range\n", p->bitrate);
        return false;
    }
    return true;
}

// The maps and mbInfo are reached through enc, so enc itself is freed last. Open and close share
// this function, so a new resource in the handle needs its release added only here.
void releaseEncoder(MPEG4Encoder *enc)
{
    fv_motion_info_end(&enc->md);
    if (enc->fd >= 0)
        close(enc->fd);
    free(enc->mbInfo);
    free(enc);
}

Fmpeg4EncodeInit initRecord(const MPEG4EncParams *p)
{
    Fmpeg4EncodeInit r;
    // Words not set below go to the driver as zero.
    memset(&r, 0, sizeof r);
    int units = 0, scale = 0;
    get_framerate(static_cast<float>(p->fps), &units, &scale);
    r.word[0] = FMPEG4_INIT_TAG;
    r.word[1] = r.word[3] = static_cast<uint32_t>(p->width);
    r.word[2] = r.word[4] = static_cast<uint32_t>(p->height);
    r.word[10] = static_cast<uint32_t>(units);
    r.word[11] = static_cast<uint32_t>(scale);
    r.word[12] = static_cast<uint32_t>(p->gop);
    // Modes other than 1 are sent as 0, so a mode of 2 does not reach the driver as 2.
    r.word[15] = p->mode == 1 ? 1 : 0;
    return r;
}

int encode(MPEG4Encoder *enc, CaptureFrame *in, EncodedFrame *out, bool forceI)
{
    if (!enc || !in || !out || out->capacity <= 0)
        return -1;
    Fmpeg4EncodeFrame req;
    memset(&req, 0, sizeof req);
    req.output = reinterpret_cast<venc_addr_t>(ENCODED_FRAME_DATA(out));
    req.qp = enc->currentQP;
    // An ordinary frame asks with -1 and a forced one with 1. The driver's answer comes back in
    // the same field, which is why the code after the request reads req.frameType rather than
    // forceI.
    req.frameType = forceI ? 1 : -1;
    req.y = reinterpret_cast<venc_addr_t>(in->y);
    req.u = reinterpret_cast<venc_addr_t>(in->u);
    req.v = reinterpret_cast<venc_addr_t>(in->v);
    if (ioctl(enc->fd, FMPEG4_IOCTL_ENCODE_FRAME, &req) < 0) {
        perror("FMPEG4_IOCTL_ENCODE_FRAME\n");
        // A failed request ends here: neither callback runs, so the rate control and the motion
        // state stay as the previous frame left them.
        enc->encodeErrors++;
        return -1;
    }
    // Only the low 16 bits of the returned word are taken as the QP.
    const int16_t qpUsed = static_cast<int16_t>(req.qp & 0xffff);
    const uint32_t length = req.length > 0 ? static_cast<uint32_t>(req.length) : 0;

    const struct mcfg &cfg = enc->cfg;
    return venc_encoder::finishFrame(
        enc, out, forceI, req.frameType, length, cfg.enable != 0, cfg.interval, "MPEG4",
        [&] {
            // The QP computed from this frame is used for the next one. Without rate control
            // currentQP keeps its initial value for the life of the handle.
            if (enc->rateControl) {
                MP4RateControlUpdate(&enc->rc, qpUsed, static_cast<int>(length), req.frameType != 0);
                enc->currentQP = enc->rc.currentQP;
            }
        },
        [&] {
            // The macroblock records must be fetched before detection, which reads them from
            // mbInfo and writes one count per window into enc->counts for reportWindows.
            if (ioctl(enc->fd, FMPEG4_IOCTL_ENCODE_INFO, enc->mbInfo) < 0)
                perror("FMPEG4_IOCTL_ENCODE_INFO\n");
            fv_motion_detection(enc->mbInfo, &enc->cfg, enc->counts, enc->columns, enc->rows, &enc->md);
            venc_encoder::reportWindows(
                out, enc->counts, FV_WINDOWS, [&](int w) { return cfg.window[w].threshold; },
                [&](int w) { return cfg.window[w].area; });
        });
}

}  // namespace

extern "C" MPEG4Encoder *mpeg4enc_open(const MPEG4EncParams *p)
{
    if (!p || !checkParams(p))
        return nullptr;
    Fmpeg4EncodeInit init = initRecord(p);
    MPEG4Encoder *enc = venc_encoder::allocate<MPEG4Encoder>();
    return venc_encoder::runOpenSteps(
        enc, releaseEncoder, [&] { return venc_encoder::openDevice(enc->fd, kDevice); },
        [&] {
            enc->rateControl = p->rateControl != 0;
            enc->initialQP = p->initialQP;
            enc->maxQP = p->maxQP;
            enc->minQP = p->minQP;
            // Rounded up so that a partial macroblock at the edge gets a cell: a height of 360
            // gives 375 / 16 = 23 rows. The record buffer and the detector's maps are both sized
            // from these two values, so they must be set first.
            enc->columns = (p->width + 15) / 16;
            enc->rows = (p->height + 15) / 16;
            return venc_encoder::allocateMacroblocks(enc->mbInfo, enc->columns, enc->rows, FV_MB_INFO_SIZE,
                                                     "MACROBLOCK_INFO");
        },
        // Without its maps the detection cannot run: the open fails.
        [&] { return fv_motion_info_init(enc->columns, enc->rows, &enc->md) == 0; },
        [&] {
            enc->cfg = p->motion;
            if (enc->cfg.enable)
                fv_get_proposed_parameter(&enc->cfg);
            if (enc->rateControl)
                MP4RateControlInit(&enc->rc, static_cast<uint32_t>(p->bitrate) * 1000u, 8, 100, 100,
                                   static_cast<float>(p->fps), p->maxQP, p->minQP, p->initialQP, 0, 0);
            enc->currentQP = enc->initialQP;
            return true;
        },
        [&] {
            return venc_encoder::driverRequest(enc->fd, FMPEG4_IOCTL_ENCODE_INIT, &init, "FMPEG4_IOCTL_ENCODE_INIT");
        });
}

extern "C" int mpeg4enc_encode_frame(MPEG4Encoder *enc, CaptureFrame *in, EncodedFrame *out)
{
    return encode(enc, in, out, false);
}

// The request holds for this frame only; nothing in the handle remembers it.
extern "C" int mpeg4enc_encode_I_frame(MPEG4Encoder *enc, CaptureFrame *in, EncodedFrame *out)
{
    return encode(enc, in, out, true);
}

extern "C" int mpeg4enc_md_update(MPEG4Encoder *enc, const struct mcfg *cfg)
{
    if (!enc || !cfg)
        return -1;
    // Only the configuration is replaced. The smoothed vectors, intra counters and learned
    // background in enc->md carry on, so detection does not start afresh.
    enc->cfg = *cfg;
    if (enc->cfg.enable)
        fv_get_proposed_parameter(&enc->cfg);
    return 0;
}

extern "C" int mpeg4enc_bitrate_update(MPEG4Encoder *enc, MPEG4EncParams *params, int kbps)
{
    if (!enc || !params)
        return -1;
    // A rate of 0 (or one whose bit/s overflows) is refused; QP and rate stay.
    if (kbps <= 0 || kbps > kMaxKbps)
        return -1;
    // The frame rate and QP bounds come from params, not from the handle. currentQP is not
    // touched, so the next frame still goes out with the old value and the new rate shows after
    // the update that follows it.
    const int result = MP4RateControlReInit(&enc->rc, static_cast<uint32_t>(kbps) * 1000u,
                                            static_cast<float>(params->fps), params->maxQP, params->minQP, 0, 0);
    // params keeps its old rate when the rate control refuses the new one.
    if (result == 0)
        params->bitrate = kbps;
    return result;
}

extern "C" int mpeg4enc_close(MPEG4Encoder *enc) { return venc_encoder::closeEncoder(enc, releaseEncoder); }
