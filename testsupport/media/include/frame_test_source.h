/*
 * Delivers the same byte block for every read request, inside the call itself, until a frame
 * budget runs out and the source reports closure instead. A reader that passes FrameOut::after
 * with a FrameOut as its client data finds size, truncation, time and duration there, and a later
 * delivery overwrites an earlier one.
 */
#pragma once
// A source handing out one fixed block per request, and the record of what a
// reader got, for the tests of filters and sinks.
#include <string.h>
#include <vector>
#include "FramedSource.hh"

class BlockSource : public FramedSource {
public:
  BlockSource(UsageEnvironment& env, std::vector<unsigned char> block, unsigned frames = ~0u,
              timeval firstTime = {7, 8}, unsigned stepMicroseconds = 0)
      : FramedSource(env), fBlock(std::move(block)), fFramesLeft(frames), fTime(firstTime),
        fStep(stepMicroseconds) {}
  unsigned requests = 0;
  unsigned lastMaxSize = 0;

protected:
  void doGetNextFrame() override {
    ++requests;
    lastMaxSize = fMaxSize;
    if (fFramesLeft == 0) {
      handleClosure(this);
      return;
    }
    --fFramesLeft;
    // A 10-byte block read with fMaxSize 4 delivers 4 bytes and reports 6 truncated. The cut bytes
    // are not carried over; the next request starts at the block's beginning.
    fFrameSize = fBlock.size() < fMaxSize ? (unsigned)fBlock.size() : fMaxSize;
    fNumTruncatedBytes = (unsigned)fBlock.size() - fFrameSize;
    memcpy(fTo, fBlock.data(), fFrameSize);
    fPresentationTime = fTime;
    fDurationInMicroseconds = 1000;
    // The carry keeps tv_usec below a million: 990000 plus a step of 20000 adds one second and
    // leaves 10000.
    int64_t us = (int64_t)fTime.tv_usec + fStep;
    fTime.tv_sec += (long)(us / 1000000);
    fTime.tv_usec = (long)(us % 1000000);
    // This comes last because the reader's callback may request the next frame from inside it.
    FramedSource::afterGetting(this);
  }

private:
  std::vector<unsigned char> fBlock;
  unsigned fFramesLeft;
  timeval fTime;
  unsigned fStep;
};

struct FrameOut {
  unsigned size = 0;
  unsigned truncated = 0;
  timeval pt{};
  unsigned duration = 0;
  static void after(void* d, unsigned size, unsigned truncated, timeval pt, unsigned duration) {
    FrameOut* o = static_cast<FrameOut*>(d);
    o->size = size;
    o->truncated = truncated;
    o->pt = pt;
    o->duration = duration;
  }
};
