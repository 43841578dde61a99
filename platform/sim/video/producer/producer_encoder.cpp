/*
 * Wraps libx264 so that parameter sets and picture slices leave by separate ways. A successful
 * open() must come first: it configures the encoder and stores the SPS and PPS, and encode() then
 * passes slices alone to the sink. Both strip start codes through payloadOf, and the x264 state
 * they share lives in Impl until the destructor.
 */
#include "producer_encoder.h"

#include <stdint.h>
extern "C" {
#include <x264.h>
}

#include <cstring>

struct H264Encoder::Impl {
    x264_t *enc = nullptr;
    x264_picture_t pic;
    int width = 0, height = 0;
    int64_t pts = 0;
};

namespace {

// Strips the Annex B start code x264 puts in front of each unit.
void payloadOf(const x264_nal_t &nal, const uint8_t *&p, size_t &len)
{
    p = nal.p_payload;
    len = static_cast<size_t>(nal.i_payload);
    // Handles three-byte and four-byte start codes alike: 00 00 00 01 67 leaves 67. The result
    // still points into x264's own buffer.
    while (len > 0 && *p == 0) {
        p++;
        len--;
    }
    if (len > 0 && *p == 1) {
        p++;
        len--;
    }
}

} // namespace

H264Encoder::~H264Encoder()
{
    // open() can fail before Impl exists or with enc still null, so both are checked.
    if (impl_ && impl_->enc)
        x264_encoder_close(impl_->enc);
    delete impl_;
}

bool H264Encoder::open(const EncoderConfig &cfg)
{
    x264_param_t p;
    if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0)
        return false;
    p.i_threads = 1;
    p.b_sliced_threads = 0;
    p.i_slice_count = 1;
    p.i_width = cfg.width;
    p.i_height = cfg.height;
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = cfg.fps > 0 ? cfg.fps : 25;
    p.i_fps_den = 1;
    p.i_keyint_max = cfg.gop > 0 ? cfg.gop : p.i_fps_num;
    p.i_keyint_min = p.i_keyint_max;
    // Without scene-cut detection, key frames come from the GOP length or a forced IDR, not from
    // picture content.
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.b_repeat_headers = 0;
    p.b_annexb = 1;
    p.i_log_level = X264_LOG_ERROR;
    if (cfg.bitrate > 0) {
        p.rc.i_rc_method = X264_RC_ABR;
        // x264 counts in kbit/s: 64000 becomes 64, and 500 would round down to 0, so it is raised
        // to 1.
        p.rc.i_bitrate = static_cast<int>(cfg.bitrate / 1000 > 0 ? cfg.bitrate / 1000 : 1);
    } else {
        p.rc.i_rc_method = X264_RC_CQP;
        // QP 0 means lossless to x264, which the baseline profile rejects, so the range starts at
        // 1.
        p.rc.i_qp_constant = cfg.qp < 1 ? 1 : (cfg.qp > 51 ? 51 : cfg.qp);
    }
    if (x264_param_apply_profile(&p, "baseline") < 0)
        return false;

    impl_ = new Impl;
    impl_->width = cfg.width;
    impl_->height = cfg.height;
    impl_->enc = x264_encoder_open(&p);
    if (!impl_->enc)
        return false;

    x264_nal_t *nals;
    int count;
    // With b_repeat_headers off, this call is what supplies the SPS and PPS.
    if (x264_encoder_headers(impl_->enc, &nals, &count) < 0)
        return false;
    for (int i = 0; i < count; i++) {
        const uint8_t *q;
        size_t len;
        payloadOf(nals[i], q, len);
        if (nals[i].i_type == NAL_SPS)
            sps_.assign(q, q + len);
        else if (nals[i].i_type == NAL_PPS)
            pps_.assign(q, q + len);
    }
    return !sps_.empty() && !pps_.empty();
}

bool H264Encoder::encode(const CaptureFrame &frame, bool forceIdr, const NalSink &sink)
{
    x264_picture_t &pic = impl_->pic;
    x264_picture_init(&pic);
    pic.img.i_csp = X264_CSP_I420;
    pic.img.i_plane = 3;
    // The planes are borrowed from the frame, so x264_picture_clean must not be called on this
    // picture.
    pic.img.plane[0] = frame.y;
    pic.img.plane[1] = frame.u;
    pic.img.plane[2] = frame.v;
    pic.img.i_stride[0] = impl_->width;
    pic.img.i_stride[1] = impl_->width / 2;
    pic.img.i_stride[2] = impl_->width / 2;
    pic.i_pts = impl_->pts++;
    pic.i_type = forceIdr ? X264_TYPE_IDR : X264_TYPE_AUTO;

    x264_picture_t out;
    x264_nal_t *nals;
    int count;
    if (x264_encoder_encode(impl_->enc, &nals, &count, &pic, &out) < 0)
        return false;
    for (int i = 0; i < count; i++) {
        if (nals[i].i_type != NAL_SLICE && nals[i].i_type != NAL_SLICE_IDR)
            continue;  // SEI and repeated headers stay out of the ring
        const uint8_t *q;
        size_t len;
        // The sink must use or copy the bytes before the next encoder call, which may reuse x264's
        // buffer.
        payloadOf(nals[i], q, len);
        sink(q, len, nals[i].i_type == NAL_SLICE_IDR);
    }
    return true;
}
