#include "process_clock.h"
#include <winsock2.h>
#include <windows.h>
#include <mutex>

namespace {

bool systemFrequency(int64_t* hz) {
  LARGE_INTEGER f;
  if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) return false;
  *hz = f.QuadPart;
  return true;
}
int64_t systemCounter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}
uint32_t systemTick() { return GetTickCount(); }

const process_clock::Sources kSystem = {systemFrequency, systemCounter, systemTick};

// All clock state sits under one lock: the one-time mode choice and the wrap
// count must be read, compared and updated together, or a thread preempted
// between reading the tick and comparing it would count a wrap that never was.
struct ClockState {
  std::mutex lock;
  process_clock::Sources sources = kSystem;
  bool chosen = false;
  bool useCounter = false;
  int64_t frequency = 0;
  uint32_t lastTick = 0;
  uint32_t wraps = 0;
};

ClockState& state() {
  static ClockState s;
  return s;
}

}   // namespace

void process_clock::useSourcesForTest(Sources const* sources) {
  ClockState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.sources = sources ? *sources : kSystem;
  s.chosen = false;
  s.useCounter = false;
  s.frequency = 0;
  s.lastTick = 0;
  s.wraps = 0;
}

extern "C" int gettimeofday(struct timeval* tv, void* /*tz*/) {
  ClockState& s = state();
  int64_t sec, usec;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.chosen) {
      int64_t hz = 0;
      // Only the two classic counter rates are trusted to be stable; anything
      // else (CPU-clock counters) uses the tick count.
      s.useCounter = s.sources.counterFrequency(&hz) && (hz == 1193182 || hz == 3579545);
      s.frequency = hz;
      s.lastTick = s.sources.tickCount();
      s.chosen = true;
    }
    if (s.useCounter) {
      int64_t c = s.sources.counter();
      sec = c / s.frequency;
      usec = (c % s.frequency) * 1000000 / s.frequency;
    } else {
      uint32_t tick = s.sources.tickCount();
      if (tick < s.lastTick) ++s.wraps;
      s.lastTick = tick;
      uint64_t ms = ((uint64_t)s.wraps << 32) + tick;
      sec = (int64_t)(ms / 1000);
      usec = (int64_t)(ms % 1000) * 1000;
    }
  }
  if (tv != NULL) {
    tv->tv_sec = (long)sec;
    tv->tv_usec = (long)usec;
  }
  return 0;
}
