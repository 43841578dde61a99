/*
 * Restarts the program with the simulator preloaded, grabs raw frames from channel 0 and keeps
 * copies of them. place writes a copy back into the planes that the last grab left in buffer_. So
 * the relaunch comes first, and capture must succeed before place is called.
 */
#include "bench_pictures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void relaunchUnderSimulator(char **argv)
{
    if (getenv("LD_PRELOAD"))
        return;
    setenv("LD_PRELOAD", VENCSIM_LIB, 1);
    setenv("VENCSIM_PATTERN", "noisy", 1);
    execv("/proc/self/exe", argv);
    perror("execv");
    exit(1);
}

bool BenchPictures::capture(int width, int height, int frames)
{
    const V4L1Params p = {width, height, VIDEO_PALETTE_YUV420P, 0, 1, 2};
    V4L1Device *dev = v4l1_open_channel(0, &p);
    if (!dev)
        return false;
    // The three planes are copied as one block starting at y: 1280x720 gives 1382400 bytes.
    const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    for (int i = 0; i < frames; i++) {
        if (v4l1_grab_frame(dev, &buffer_) < 0)
            return false;
        pictures_.emplace_back(buffer_.y, buffer_.y + bytes);
    }
    return true;  // the device stays open: its buffer holds the pictures to encode
}

CaptureFrame BenchPictures::place(size_t i) const
{
    memcpy(buffer_.y, pictures_[i].data(), pictures_[i].size());
    return buffer_;
}
