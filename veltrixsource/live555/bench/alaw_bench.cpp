// The A-law filter against ffmpeg's pcm_alaw coder on the same signal, one
// second (8000 samples) per call on both sides: the ratio of their times.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}
#include <string.h>
#include <time.h>
#include <cmath>
#include <cstdio>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "aLawAudioFilter.hh"
#include "bench_row.h"

namespace {

// At 8000 samples a second this is 4,800,000 samples, or 9.6 MB of 16-bit PCM, for each timed run.
int const kSeconds = 600;
std::vector<int16_t> gSignal;
// Writes to a volatile must really happen, so the compiler cannot discard the stored results as
// unused.
volatile unsigned gSink;

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Hands out the signal a second at a time, as little-endian PCM.
class SignalSource : public FramedSource {
public:
  explicit SignalSource(UsageEnvironment& env) : FramedSource(env) {}
  // Runs on across rounds. Each round takes 600 frames, so the modulo brings the next one back to
  // second 0 and all rounds encode the same data.
  unsigned next = 0;
protected:
  void doGetNextFrame() override {
    fFrameSize = 16000 < fMaxSize ? 16000 : fMaxSize;
    memcpy(fTo, gSignal.data() + (next++ % kSeconds) * 8000, fFrameSize);
    // Completes the read inside the call, so no event loop is needed. With deferred delivery, the
    // next getNextFrame in the timing loop would find the filter still waiting for data.
    FramedSource::afterGetting(this);
  }
};

void after(void*, unsigned size, unsigned, timeval, unsigned) { gSink = size; }

// Takes the fastest of five runs, because interruptions by other work can only lengthen a run.
template <typename F>
double best(F run) {
  double t = 1e9;
  for (int round = 0; round < 5; ++round) {
    double start = now();
    run();
    t = std::min(t, now() - start);
  }
  return t;
}

}   // namespace

int main() {
  // The two amplitudes add up to at most 13000, so the cast to int16_t cannot overflow.
  for (int i = 0; i < kSeconds * 8000; ++i) {
    double t = i / 8000.0;
    gSignal.push_back(
        (int16_t)(9000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 1234.5 * t)));
  }
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  aLawFromPCMAudioSource* filter = aLawFromPCMAudioSource::createNew(*env, new SignalSource(*env),
                                                                     1);
  static unsigned char codes[8000];
  double ours = best([&] {
    for (int s = 0; s < kSeconds; ++s)
      filter->getNextFrame(codes, sizeof codes, after, nullptr, nullptr, nullptr);
  });

  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
  AVCodecContext* ec = avcodec_alloc_context3(enc);
  ec->sample_rate = 8000;
  ec->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&ec->ch_layout, 1);
  avcodec_open2(ec, enc, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->nb_samples = 8000;
  frame->format = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&frame->ch_layout, 1);
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  double theirs = best([&] {
    for (int s = 0; s < kSeconds; ++s) {
      // The encoder may still hold a reference to the buffer, so it must be made writable before
      // the next second is copied in.
      av_frame_make_writable(frame);
      memcpy(frame->data[0], gSignal.data() + s * 8000, 16000);
      avcodec_send_frame(ec, frame);
      while (avcodec_receive_packet(ec, pkt) == 0) {
        gSink = pkt->data[17];
        av_packet_unref(pkt);
      }
    }
  });
  // As an example, 0.0048 s over 4,800,000 samples prints as 1.00 ns/sample.
  double samples = (double)kSeconds * 8000;
  bench_row::ratio("A-law filter encode / ffmpeg pcm_alaw", ours / theirs, bench_row::at_most(1.0),
                   "ours %.2f ns/sample, ffmpeg %.2f ns/sample", ours / samples * 1e9,
                   theirs / samples * 1e9);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ec);
  // Closing the filter also closes its SignalSource. The environment goes next and the scheduler
  // it uses last.
  Medium::close(filter);
  env->reclaim();
  delete sched;
  return 0;
}
