#pragma once
// The filter's shared clock: monotonic, starting near 0 when the computer
// started, read through gettimeofday (which the media layer's NetCommon.h
// declares too).
#include <stdint.h>

#ifdef _WIN32
struct timeval;
extern "C" int gettimeofday(struct timeval* tv, void* tz);
#endif

namespace process_clock {

// Where the clock reads its hardware; replaced only by tests.
struct Sources {
  bool (*counterFrequency)(int64_t* hz);   // false when there is no counter
  int64_t (*counter)();
  uint32_t (*tickCount)();   // milliseconds, wraps after 49.7 days
};

// Installs sources (null: the system's) and forgets the chosen mode and wraps.
void useSourcesForTest(Sources const* sources);

}   // namespace process_clock
