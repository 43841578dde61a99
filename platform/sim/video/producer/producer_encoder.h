// The stand-in's H.264 encoder: libx264 with one slice per picture, no B
// frames and the parameter sets kept apart, as the camera's encoder gives
// them (one NAL unit per ring buffer).
#ifndef VENCSIM_PRODUCER_ENCODER_H
#define VENCSIM_PRODUCER_ENCODER_H

#include "venc.h"

#include <functional>
#include <stddef.h>
#include <stdint.h>
#include <vector>

struct EncoderConfig {
    int width, height, fps;
    unsigned bitrate;   // bit/s; 0 = constant quantiser
    int gop;
    int qp;
};

class H264Encoder {
public:
    using NalSink = std::function<void(const uint8_t *nal, size_t len, bool idr)>;

    ~H264Encoder();
    bool open(const EncoderConfig &cfg);
    // The parameter sets, without start codes.
    const std::vector<uint8_t> &sps() const { return sps_; }
    const std::vector<uint8_t> &pps() const { return pps_; }
    // Encodes one 4:2:0 picture; each slice NAL unit goes to the sink.
    bool encode(const CaptureFrame &frame, bool forceIdr, const NalSink &sink);

private:
    struct Impl;
    Impl *impl_ = nullptr;
    std::vector<uint8_t> sps_, pps_;
};

#endif
