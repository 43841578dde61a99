// The hardware H.264 encoder, /dev/f264enc.  Real H.264 from libx264 of the
// planes at the request's addresses, each frame at exactly the request's QP
// (1..51, forced on the frame; x264's own rate control never picks one: it
// would hide faults in the wrapper's), with INIT's GOP and frame rate and
// VUI's full range.  The QP reported back is the one the slice header
// carries.
//
// Our choices where the real driver's are unknown:
// - the planes must lie in the program's mapping of a capture buffer (Y at
//   a buffer's start, the chroma after it; else EINVAL), and are read in
//   that buffer's layout: 4:2:0 planar, or macroblock-tiled 4:2:0 when the
//   capture was opened with grab type 1;
// - the output of an I frame is SPS, PPS and the slice, each behind a start
//   code; a P frame is its slice alone;
// - the driver is told no capacity: it reads the capacity field of the
//   EncodedFrame head (56 bytes before the data area), writes at most that
//   much and reports the true length, so truncation is safe to test;
// - macroblock records (GET_SYSINFO) come from the frame just encoded and
//   the one before: two block-matching vectors (the whole block, and its
//   centre 8x8), intra (type 5) on I frames and where matching fails, and
//   luminance = luma sum / 16.
#include "sim_device.h"
#include "sim_encoder.h"
#include "sim_motion.h"
#include "sim_real.h"

#include "venc_h264enc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <x264.h>
}

namespace {

// What a slice header's parse needs of the SPS and PPS.
struct ParameterSets {
    bool known = false;
    int log2MaxFrameNum = 4, pocType = 0, log2MaxPocLsb = 4;
    bool frameMbsOnly = true, deltaPicOrderAlwaysZero = false;
    bool cabac = false, bottomFieldPicOrder = false, redundantPicCnt = false, weightedPred = false;
    int picInitQp = 26, numRefIdxL0 = 1;
};

struct Encoder {
    FavcEncodeInit init;
    ParameterSets sets;
    bool initDone = false;
    bool fullRange = false;
    x264_t *x264 = nullptr;
    std::vector<uint8_t> headers;  // SPS and PPS with start codes
    std::vector<uint8_t> luma, previousLuma;
    std::vector<uint8_t> planar;  // an untiled copy of a tiled capture
    bool lastIntra = true;
    int64_t pts = 0;
};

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
    if (e->x264)
        x264_encoder_close(e->x264);
    delete e;
}

int width(const Encoder *e) { return static_cast<int>(e->init.word[1]); }

int height(const Encoder *e) { return static_cast<int>(e->init.word[2]); }

// The NAL unit's bytes after its Annex B start code.
void skipStartCode(const x264_nal_t &nal, const uint8_t *&p, size_t &n)
{
    p = nal.p_payload;
    n = static_cast<size_t>(nal.i_payload);
    while (n > 0 && *p == 0) {
        p++;
        n--;
    }
    if (n > 0 && *p == 1) {
        p++;
        n--;
    }
}

void appendNal(std::vector<uint8_t> &out, const x264_nal_t &nal)
{
    // x264 writes Annex B units; keep a 4-byte start code on each.
    const uint8_t *p;
    size_t n;
    skipStartCode(nal, p, n);
    static const uint8_t start[4] = {0, 0, 0, 1};
    out.insert(out.end(), start, start + 4);
    out.insert(out.end(), p, p + n);
}

// Exp-Golomb reading of one NAL unit's payload (emulation prevention
// bytes removed).  Reading past the end gives zeros and marks it bad.
class Bits {
public:
    Bits(const uint8_t *p, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            if (p[i] == 3 && rbsp_.size() >= 2 && rbsp_[rbsp_.size() - 1] == 0 && rbsp_[rbsp_.size() - 2] == 0)
                continue;
            rbsp_.push_back(p[i]);
        }
    }
    uint32_t u(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            if (at_ >= rbsp_.size() * 8) {
                bad_ = true;
                return 0;
            }
            v = v << 1 | ((rbsp_[at_ / 8] >> (7 - at_ % 8)) & 1);
            at_++;
        }
        return v;
    }
    uint32_t ue()
    {
        int zeros = 0;
        while (u(1) == 0 && !bad_ && zeros < 32)
            zeros++;
        return bad_ || zeros >= 32 ? 0 : (1u << zeros) - 1 + u(zeros);
    }
    int32_t se()
    {
        uint32_t k = ue();
        return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    bool bad() const { return bad_; }

private:
    std::vector<uint8_t> rbsp_;
    size_t at_ = 0;
    bool bad_ = false;
};

// The NAL unit's bytes after its start code and its one-byte header.
Bits nalBits(const x264_nal_t &nal)
{
    const uint8_t *p;
    size_t n;
    skipStartCode(nal, p, n);
    return n > 1 ? Bits(p + 1, n - 1) : Bits(p, 0);
}

void readSps(Bits b, ParameterSets &s)
{
    const uint32_t profile = b.u(8);
    b.u(16);  // constraint flags, level
    b.ue();   // id
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128) {
        if (b.ue() == 3)  // chroma format
            b.u(1);
        b.ue();
        b.ue();
        b.u(1);
        if (b.u(1)) {  // scaling matrices: x264 writes none here
            s.known = false;
            return;
        }
    }
    s.log2MaxFrameNum = static_cast<int>(b.ue()) + 4;
    s.pocType = static_cast<int>(b.ue());
    if (s.pocType == 0) {
        s.log2MaxPocLsb = static_cast<int>(b.ue()) + 4;
    } else if (s.pocType == 1) {
        s.deltaPicOrderAlwaysZero = b.u(1);
        b.se();
        b.se();
        for (uint32_t i = 0, n = b.ue(); i < n && !b.bad(); i++)
            b.se();
    }
    b.ue();  // reference frames
    b.u(1);
    b.ue();  // width and height in macroblocks
    b.ue();
    s.frameMbsOnly = b.u(1);
    s.known = !b.bad();
}

void readPps(Bits b, ParameterSets &s)
{
    b.ue();  // id
    b.ue();  // SPS id
    s.cabac = b.u(1);
    s.bottomFieldPicOrder = b.u(1);
    if (b.ue() != 0) {  // slice groups: x264 writes none
        s.known = false;
        return;
    }
    s.numRefIdxL0 = static_cast<int>(b.ue()) + 1;
    b.ue();
    s.weightedPred = b.u(1);
    b.u(2);
    s.picInitQp = 26 + b.se();
    b.se();  // qs
    b.se();  // chroma offset
    b.u(1);  // deblocking control
    b.u(1);  // constrained intra
    s.redundantPicCnt = b.u(1);
    s.known = s.known && !b.bad();
}

// The QP a slice is coded at (the PPS's initial QP plus the slice's delta),
// or -1 when its header cannot be read.
int sliceQp(const ParameterSets &s, const x264_nal_t &nal)
{
    if (!s.known)
        return -1;
    Bits b = nalBits(nal);
    const bool idr = nal.i_type == NAL_SLICE_IDR;
    b.ue();  // first macroblock
    const uint32_t type = b.ue() % 5;
    b.ue();  // PPS id
    b.u(s.log2MaxFrameNum);
    bool field = false;
    if (!s.frameMbsOnly && (field = b.u(1)))
        b.u(1);
    if (idr)
        b.ue();
    if (s.pocType == 0) {
        b.u(s.log2MaxPocLsb);
        if (s.bottomFieldPicOrder && !field)
            b.se();
    } else if (s.pocType == 1 && !s.deltaPicOrderAlwaysZero) {
        b.se();
        if (s.bottomFieldPicOrder && !field)
            b.se();
    }
    if (s.redundantPicCnt)
        b.ue();
    const bool predicted = type == 0 || type == 3;  // P, SP (baseline has no B)
    if (type == 1)
        return -1;
    if (predicted && b.u(1))  // reference count override
        b.ue();
    if (type != 2 && type != 4 && b.u(1)) {  // reference list modification
        for (uint32_t idc; (idc = b.ue()) != 3 && !b.bad();)
            b.ue();
    }
    if (s.weightedPred && predicted)
        return -1;  // x264's baseline writes no weight tables
    if (nal.i_ref_idc != 0) {
        if (idr) {
            b.u(2);
        } else if (b.u(1)) {  // adaptive marking
            for (uint32_t op; (op = b.ue()) != 0 && !b.bad();) {
                if (op == 1 || op == 3)
                    b.ue();
                if (op == 2 || op == 3 || op == 6 || op == 4)
                    b.ue();
            }
        }
    }
    if (s.cabac && type != 2 && type != 4)
        b.ue();
    const int qp = s.picInitQp + b.se();
    return b.bad() ? -1 : qp;
}

bool openX264(Encoder *e)
{
    x264_param_t p;
    if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0)
        return false;
    p.i_threads = 1;
    p.b_sliced_threads = 0;
    p.i_slice_count = 1;
    p.i_width = width(e);
    p.i_height = height(e);
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = e->init.word[4] ? e->init.word[4] : 25;
    p.i_fps_den = e->init.word[3] ? e->init.word[3] : 1;
    p.i_timebase_num = p.i_fps_den;
    p.i_timebase_den = p.i_fps_num;
    const int gop = static_cast<int>(e->init.word[5]);
    p.i_keyint_max = gop > 0 ? gop : p.i_fps_num / p.i_fps_den;
    p.i_keyint_min = p.i_keyint_max;
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.b_repeat_headers = 0;
    p.b_annexb = 1;
    p.i_log_level = X264_LOG_ERROR;
    p.vui.b_fullrange = e->fullRange ? 1 : 0;
    // Every frame's QP is forced (i_qpplus1), within these bounds only; in
    // constant-QP mode x264 would bound a forced QP to a few steps around
    // its constant.  Adaptive quantisation stays off, so every macroblock
    // is coded at the slice's QP.
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.i_qp_min = 1;
    p.rc.i_qp_max = 51;
    p.rc.i_qp_step = 51;
    p.rc.i_aq_mode = X264_AQ_NONE;
    p.rc.b_mb_tree = 0;
    if (x264_param_apply_profile(&p, "baseline") < 0)
        return false;
    e->x264 = x264_encoder_open(&p);
    if (!e->x264)
        return false;
    x264_nal_t *nals;
    int count;
    if (x264_encoder_headers(e->x264, &nals, &count) < 0)
        return false;
    for (int i = 0; i < count; i++) {
        if (nals[i].i_type == NAL_SPS)
            readSps(nalBits(nals[i]), e->sets);
        if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS)
            appendNal(e->headers, nals[i]);
    }
    for (int i = 0; i < count; i++)
        if (nals[i].i_type == NAL_PPS)
            readPps(nalBits(nals[i]), e->sets);
    return true;
}

int encodeFrame(Encoder *e, FavcEncodeFrame *req, SimLogLine &line)
{
    const int qp = req->qp < 1 ? 1 : (req->qp > 51 ? 51 : req->qp);
    if (!e->initDone || !req->y || !req->u || !req->output)
        return sim_fail(line, EINVAL);
    if (!e->x264 && !openX264(e))
        return sim_fail(line, EIO);
    const int w = width(e), h = height(e);
    uint8_t *y = reinterpret_cast<uint8_t *>(req->y);
    uint8_t *u = reinterpret_cast<uint8_t *>(req->u);
    // The V plane follows the U plane; the request does not name it.
    uint8_t *v = u + static_cast<size_t>(w / 2) * (h / 2);
    if (sim_request_planes(line, y, u, v, w, h, e->planar) < 0)
        return -1;

    x264_picture_t pic, out;
    x264_picture_init(&pic);
    pic.img.i_csp = X264_CSP_I420;
    pic.img.i_plane = 3;
    pic.img.plane[0] = y;
    pic.img.plane[1] = u;
    pic.img.plane[2] = v;
    pic.img.i_stride[0] = w;
    pic.img.i_stride[1] = pic.img.i_stride[2] = w / 2;
    pic.i_pts = e->pts++;
    pic.i_qpplus1 = qp + 1;
    pic.i_type = req->frameType == 1 ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t *nals;
    int count;
    if (x264_encoder_encode(e->x264, &nals, &count, &pic, &out) < 0)
        return sim_fail(line, EIO);

    std::vector<uint8_t> bits;
    const bool intra = out.b_keyframe || IS_X264_TYPE_I(out.i_type);
    if (intra)
        bits = e->headers;
    int used = -1;
    for (int i = 0; i < count; i++) {
        if (nals[i].i_type == NAL_SLICE || nals[i].i_type == NAL_SLICE_IDR) {
            appendNal(bits, nals[i]);
            if (used < 0)
                used = sliceQp(e->sets, nals[i]);
        }
    }
    if (used < 1 || used > 51)
        return sim_fail(line, EIO);  // no slice, or one whose QP cannot be read

    e->previousLuma.swap(e->luma);
    e->luma.assign(y, y + static_cast<size_t>(w) * h);
    e->lastIntra = intra;

    req->qp = used;
    req->frameType = intra ? 1 : 0;
    line.field("qp_used", used).field("type", req->frameType);
    req->length = sim_deliver_output(line, reinterpret_cast<uint8_t *>(req->output), bits.data(), bits.size());
    return 0;
}

uint32_t sevenBits(int v) { return static_cast<uint32_t>(v) & 0x7f; }

void macroblockInfo(const Encoder *e, uint8_t *outInfo)
{
    const int w = width(e), h = height(e);
    const int columns = (w + 15) / 16, rows = (h + 15) / 16;
    const bool havePrevious = e->previousLuma.size() == e->luma.size() && !e->luma.empty();
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const int x = c * 16, y = r * 16;
            const int bw = x + 16 <= w ? 16 : w - x, bh = y + 16 <= h ? 16 : h - y;
            uint32_t sum = 0, sumSq = 0;
            for (int i = 0; i < bh; i++)
                for (int j = 0; j < bw; j++) {
                    const uint32_t p = e->luma[static_cast<size_t>(y + i) * w + x + j];
                    sum += p;
                    sumSq += p * p;
                }
            const uint32_t luminance = sum / 16;
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            bool intra = e->lastIntra || !havePrevious || bw < 16 || bh < 16;
            if (!intra) {
                long cost1, cost2;
                const SimPlanes planes = {e->luma.data(), e->previousLuma.data(), w, h};
                sim_block_match(planes, x, y, 16, x1, y1, cost1);
                sim_block_match(planes, x + 4, y + 4, 8, x2, y2, cost2);
                // Intra where the best match costs more than coding the
                // block from its own mean would.
                const long variance = static_cast<long>(sumSq) - static_cast<long>(sum) * sum / 256;
                const long intraCost = variance / 16 + 512;
                intra = cost1 < 0 || cost1 > intraCost;
            }
            uint8_t *mb = outInfo + (static_cast<size_t>(r) * columns + c) * MD_MB_INFO_SIZE;
            memset(mb, 0, MD_MB_INFO_SIZE);
            const uint32_t a = sevenBits(x1) | sevenBits(y1) << 8 | (luminance & 0xff) << 20 | (intra ? 5u : 0u) << 28;
            const uint32_t b = sevenBits(x2) | sevenBits(y2) << 8 | ((luminance >> 8) & 0xff) << 20;
            memcpy(mb + MD_MB_WORD_A, &a, 4);
            memcpy(mb + MD_MB_WORD_B, &b, 4);
        }
}

int encIoctl(SimOpen *o, unsigned long request, void *arg)
{
    static const SimRequestName names[] = {
        {FAVC_IOCTL_ENCODE_INIT, "FAVC_IOCTL_ENCODE_INIT"},
        {FAVC_IOCTL_ENCODE_VUI, "FAVC_IOCTL_ENCODE_VUI"},
        {FAVC_IOCTL_ENCODE_FRAME, "FAVC_IOCTL_ENCODE_FRAME"},
        {FAVC_IOCTL_GET_SYSINFO, "FAVC_IOCTL_GET_SYSINFO"},
    };
    Encoder *e = static_cast<Encoder *>(o->state);
    SimLogLine line(o->dev->path, "ioctl");
    if (sim_request_prologue(line, names, request, arg) < 0)
        return -1;

    switch (request) {
    case FAVC_IOCTL_ENCODE_INIT: {
        const auto *init = static_cast<const FavcEncodeInit *>(arg);
        line.hex("w0", init->word[0])
            .field("width", init->word[1])
            .field("height", init->word[2])
            .field("units", init->word[3])
            .field("scale", init->word[4])
            .field("gop", init->word[5])
            .field("w17", init->word[17])
            .field("w18", init->word[18])
            .field("w19", init->word[19])
            .field("w20", init->word[20]);
        const uint32_t w = init->word[1], h = init->word[2];
        if (w < H264ENC_MIN_WIDTH || w > H264ENC_MAX_WIDTH || h < H264ENC_MIN_HEIGHT || h > H264ENC_MAX_HEIGHT ||
            w % 2 || h % 2 || init->word[3] == 0 || init->word[4] == 0)
            return sim_fail(line, EINVAL);
        if (e->x264) {
            x264_encoder_close(e->x264);
            e->x264 = nullptr;
            e->headers.clear();
        }
        e->init = *init;
        e->initDone = true;
        break;
    }
    case FAVC_IOCTL_ENCODE_VUI: {
        const auto *vui = static_cast<const FavcEncodeVui *>(arg);
        line.field("format", vui->videoFormat)
            .field("full_range", vui->fullRange)
            .field("primaries", vui->colourPrimaries)
            .field("transfer", vui->transfer)
            .field("matrix", vui->matrix);
        e->fullRange = vui->fullRange != 0;
        break;
    }
    case FAVC_IOCTL_ENCODE_FRAME: {
        auto *req = static_cast<FavcEncodeFrame *>(arg);
        line.field("qp", req->qp).field("type_in", req->frameType).field("w4", req->word4).field("w8", req->word8);
        if (encodeFrame(e, req, line) < 0)
            return -1;  // logged by encodeFrame
        break;
    }
    case FAVC_IOCTL_GET_SYSINFO:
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

const SimDevice sim_f264enc = {"/dev/f264enc", encOpen, encIoctl, encClose, nullptr, nullptr};
