// The encoder benchmarks' pictures: the program runs itself again under the
// video simulators (the noisy moving pattern, so that the coded size follows
// the QP), captures its pictures once, and puts each back into the capture
// buffer, untimed, before it is encoded (the encoders read their planes from
// a capture buffer).
#ifndef VENC_BENCH_PICTURES_H
#define VENC_BENCH_PICTURES_H

#include "venc.h"
#include "v4l1_driver.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Returns only when already under the simulator (VENCSIM_LIB).
void relaunchUnderSimulator(char **argv);

class BenchPictures {
public:
    // `frames` 4:2:0 pictures at the given size; the device stays open.
    bool capture(int width, int height, int frames);
    // The capture buffer, holding picture `i`.
    CaptureFrame place(size_t i) const;
    size_t size() const { return pictures_.size(); }

private:
    mutable CaptureFrame buffer_ = {};
    std::vector<std::vector<uint8_t>> pictures_;
};

#endif
