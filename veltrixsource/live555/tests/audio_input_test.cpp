// The microphone source over a played wave-in device: block figures, old
// blocks dropped at the first request, reads across blocks, the end of a
// silent device and the counted sharing of the one device.
#include <gtest/gtest.h>
#include <string.h>
#include <chrono>
#include <deque>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "WindowsAudioInputDevice.hh"
#include "frame_test_source.h"

namespace {

// The played device: buffers handed to it wait in `pending` until the test fills them.
struct FakeWaveIn {
  static FakeWaveIn* current;
  unsigned devices = 1;
  DWORD_PTR callback = 0;
  std::deque<WAVEHDR*> pending;
  unsigned opens = 0, closes = 0;
  HWAVEIN handle = reinterpret_cast<HWAVEIN>(0x1234);

  void notify(UINT msg, WAVEHDR* h) {
    reinterpret_cast<void(CALLBACK*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)>(callback)(
        handle, msg, 0, reinterpret_cast<DWORD_PTR>(h), 0);
  }
  // Completes n blocks, each sample set to value.
  void fill(unsigned n, int16_t value) {
    for (unsigned i = 0; i < n && !pending.empty(); ++i) {
      WAVEHDR* h = pending.front();
      pending.pop_front();
      int16_t* s = reinterpret_cast<int16_t*>(h->lpData);
      for (unsigned k = 0; k < h->dwBufferLength / 2; ++k) s[k] = value;
      h->dwBytesRecorded = h->dwBufferLength;
      h->dwFlags |= WHDR_DONE;
      notify(WIM_DATA, h);
    }
  }

  static UINT WINAPI getNumDevs() { return current->devices; }
  static MMRESULT WINAPI getDevCaps(UINT_PTR, LPWAVEINCAPSA caps, UINT) {
    strcpy(caps->szPname, "Played microphone");
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI open(LPHWAVEIN h, UINT, LPCWAVEFORMATEX, DWORD_PTR cb, DWORD_PTR, DWORD) {
    current->callback = cb;
    ++current->opens;
    *h = current->handle;
    current->notify(WIM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI prepare(HWAVEIN, LPWAVEHDR h, UINT) {
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI unprepare(HWAVEIN, LPWAVEHDR h, UINT) {
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI add(HWAVEIN, LPWAVEHDR h, UINT) {
    current->pending.push_back(h);
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI ok(HWAVEIN) { return MMSYSERR_NOERROR; }
  static MMRESULT WINAPI reset(HWAVEIN) {
    // Every waiting buffer comes back marked done and empty.
    while (!current->pending.empty()) {
      WAVEHDR* h = current->pending.front();
      current->pending.pop_front();
      h->dwBytesRecorded = 0;
      h->dwFlags |= WHDR_DONE;
      current->notify(WIM_DATA, h);
    }
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI close(HWAVEIN) {
    ++current->closes;
    current->notify(WIM_CLOSE, nullptr);
    return MMSYSERR_NOERROR;
  }
};
FakeWaveIn* FakeWaveIn::current = nullptr;

WaveInFunctions const kFake = {FakeWaveIn::getNumDevs, FakeWaveIn::getDevCaps, FakeWaveIn::open,
                               FakeWaveIn::prepare,    FakeWaveIn::unprepare,  FakeWaveIn::add,
                               FakeWaveIn::ok,         FakeWaveIn::ok,         FakeWaveIn::reset,
                               FakeWaveIn::close};

struct Mic : ::testing::Test {
  FakeWaveIn device;
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  void SetUp() override {
    FakeWaveIn::current = &device;
    WindowsAudioInputDevice::setWaveInFunctions(&kFake);
  }
  void TearDown() override {
    WindowsAudioInputDevice::setWaveInFunctions(nullptr);
    env->reclaim();
    delete sched;
  }
  AudioInputDevice* open(int port = 0) {
    return AudioInputDevice::createNew(*env, port, 16, 1, 8000, 20);
  }
  // Runs the loop until done() or a limit far above the source's timers.
  template <typename F>
  void runUntil(F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) sched->SingleStep(1000);
  }
};

TEST_F(Mic, BlocksOf20msForTenSeconds) {
  AudioInputDevice* mic = open();
  ASSERT_NE(nullptr, mic);
  EXPECT_EQ(320u, WindowsAudioInputDevice::blockSize());
  EXPECT_EQ(500u, WindowsAudioInputDevice::numBlocks());
  EXPECT_EQ(500u, device.pending.size());   // all handed to the device
  Medium::close(mic);
  EXPECT_EQ(1u, device.closes);
  EXPECT_EQ(0u, WindowsAudioInputDevice::blockSize());
}

TEST_F(Mic, OldBlocksDroppedThenThreeBlocksReadAsOneFrame) {
  AudioInputDevice* mic = open();
  ASSERT_NE(nullptr, mic);
  device.fill(2, 1111);   // captured before anyone asked: dropped
  std::vector<unsigned char> buf(1000);
  FrameOut out;
  mic->getNextFrame(buf.data(), (unsigned)buf.size(), FrameOut::after, &out, nullptr, nullptr);
  EXPECT_EQ(0u, out.size);
  EXPECT_EQ(0u, WindowsAudioInputDevice::numQueuedBlocks());
  EXPECT_EQ(500u, device.pending.size());   // the dropped ones went back to the device
  device.fill(3, -2222);
  runUntil([&] { return out.size != 0; });
  ASSERT_EQ(960u, out.size);
  int16_t s[480];
  memcpy(s, buf.data(), sizeof s);
  for (int16_t v : s) ASSERT_EQ(-2222, v);
  EXPECT_EQ(125u, out.duration);   // one sample at 8 kHz
  EXPECT_EQ(0u, WindowsAudioInputDevice::numQueuedBlocks());
  EXPECT_EQ(500u, device.pending.size());
  Medium::close(mic);
}

TEST_F(Mic, PartOfABlockThenTheRestWithItsTime) {
  AudioInputDevice* mic = open();
  std::vector<unsigned char> buf(1000);
  FrameOut first, second;
  mic->getNextFrame(buf.data(), 1000, FrameOut::after, &first, nullptr, nullptr);
  device.fill(1, 5);
  runUntil([&] { return first.size != 0; });
  ASSERT_EQ(320u, first.size);
  device.fill(1, 6);
  ASSERT_EQ(1u, WindowsAudioInputDevice::numQueuedBlocks());
  EXPECT_NEAR(6.0 / 32768, mic->getAverageLevel(), 1e-9);
  mic->getNextFrame(buf.data(), 100, FrameOut::after, &second, nullptr, nullptr);
  ASSERT_EQ(100u, second.size);
  FrameOut third;
  mic->getNextFrame(buf.data(), 1000, FrameOut::after, &third, nullptr, nullptr);
  ASSERT_EQ(220u, third.size);
  // 100 bytes (50 samples at 8 kHz) further into the block: 6.25 ms later.
  int64_t t2 = (int64_t)second.pt.tv_sec * 1000000 + second.pt.tv_usec;
  int64_t t3 = (int64_t)third.pt.tv_sec * 1000000 + third.pt.tv_usec;
  EXPECT_EQ(6250, t3 - t2);
  Medium::close(mic);
}

TEST_F(Mic, ADeviceThatNeverStartsEnds) {
  AudioInputDevice* mic = open();
  std::vector<unsigned char> buf(320);
  FrameOut out;
  bool closed = false;
  auto start = std::chrono::steady_clock::now();
  mic->getNextFrame(
      buf.data(), 320, FrameOut::after, &out, [](void* d) { *static_cast<bool*>(d) = true; },
      &closed);
  runUntil([&] { return closed; });
  ASSERT_TRUE(closed);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds((int)WindowsAudioInputDevice::startupLimitMS));
  EXPECT_EQ(0u, out.size);
  Medium::close(mic);
}

// Once audio has flowed: a pause of the device (an audio system that stalls)
// and empty blocks are a gap, and the audio after it is read; the device's
// own close, or a block it does not take back, ends the source.
TEST_F(Mic, AStallIsAGapAndOnlyTheDevicesEndEndsTheSource) {
  enum End { kNone, kDeviceClosed, kBufferRefused };
  struct Case {
    char const* name;
    End end;
  } cases[] = {{"a stall of 600 ms, empty blocks", kNone},
               {"the device closes", kDeviceClosed},
               {"a block is not taken back", kBufferRefused}};
  static bool refuse = false;
  WaveInFunctions refusing = kFake;
  refusing.addBuffer = [](HWAVEIN w, LPWAVEHDR h, UINT n) -> MMRESULT {
    return refuse ? MMSYSERR_ERROR : FakeWaveIn::add(w, h, n);
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    refuse = false;
    WindowsAudioInputDevice::setWaveInFunctions(&refusing);
    AudioInputDevice* mic = open();
    ASSERT_NE(nullptr, mic);
    std::vector<unsigned char> buf(320);
    FrameOut out;
    bool closed = false;
    auto onClose = [](void* d) { *static_cast<bool*>(d) = true; };
    mic->getNextFrame(buf.data(), 320, FrameOut::after, &out, onClose, &closed);
    device.fill(1, 3);
    runUntil([&] { return out.size != 0; });
    ASSERT_EQ(320u, out.size);
    out.size = 0;
    mic->getNextFrame(buf.data(), 320, FrameOut::after, &out, onClose, &closed);
    if (c.end == kDeviceClosed) device.notify(WIM_CLOSE, nullptr);
    if (c.end == kBufferRefused) {
      refuse = true;
      device.fill(1, 5);   // read, then handed back and refused
      runUntil([&] { return out.size != 0; });
      ASSERT_EQ(320u, out.size);
      out.size = 0;
      mic->getNextFrame(buf.data(), 320, FrameOut::after, &out, onClose, &closed);
    }
    // Six times the old limit of (100 + granularity) ms without audio.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    runUntil([&] { return closed || std::chrono::steady_clock::now() > until; });
    if (c.end != kNone) {
      runUntil([&] { return closed; });
      EXPECT_TRUE(closed);
      EXPECT_EQ(0u, out.size);
    } else {
      EXPECT_FALSE(closed);
      // Two empty blocks, then audio: the audio is what is read.
      for (int i = 0; i < 2 && !device.pending.empty(); ++i) {
        WAVEHDR* h = device.pending.front();
        device.pending.pop_front();
        h->dwBytesRecorded = 0;
        h->dwFlags |= WHDR_DONE;
        device.notify(WIM_DATA, h);
      }
      device.fill(1, 7);
      runUntil([&] { return out.size != 0 || closed; });
      EXPECT_FALSE(closed);
      ASSERT_EQ(320u, out.size);
      EXPECT_EQ(7, reinterpret_cast<int16_t*>(buf.data())[0]);
    }
    Medium::close(mic);
  }
}

TEST_F(Mic, SlowStartIsWaitedFor) {
  AudioInputDevice* mic = open();
  std::vector<unsigned char> buf(320);
  FrameOut out;
  bool closed = false;
  mic->getNextFrame(
      buf.data(), 320, FrameOut::after, &out, [](void* d) { *static_cast<bool*>(d) = true; },
      &closed);
  // Half a second without a block, as an audio system starting up.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  runUntil([&] { return closed || std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(closed);
  device.fill(1, 4);
  runUntil([&] { return out.size != 0 || closed; });
  EXPECT_FALSE(closed);
  EXPECT_EQ(320u, out.size);
  Medium::close(mic);
}

TEST_F(Mic, SharedDeviceStaysUntilItsLastUser) {
  AudioInputDevice* a = open();
  AudioInputDevice* b = open();
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(1u, device.opens);
  Medium::close(a);
  EXPECT_EQ(0u, device.closes);
  EXPECT_EQ(320u, WindowsAudioInputDevice::blockSize());
  device.fill(1, 9);   // b still reads
  std::vector<unsigned char> buf(320);
  FrameOut out;
  b->getNextFrame(buf.data(), 320, FrameOut::after, &out, nullptr, nullptr);   // drops the old one
  device.fill(1, 9);
  runUntil([&] { return out.size != 0; });
  EXPECT_EQ(320u, out.size);
  Medium::close(b);
  EXPECT_EQ(1u, device.closes);
}

TEST_F(Mic, MissingOrBadDeviceIsRefused) {
  EXPECT_EQ(nullptr, open(5));
  EXPECT_STREQ("Failed to set audio input port number to 5: Bad input port index\n",
               env->getResultMsg());
  device.devices = 0;
  WindowsAudioInputDevice::setWaveInFunctions(&kFake);   // enumerates again
  EXPECT_EQ(nullptr, open(0));
  EXPECT_EQ(0u, device.opens);
}

}   // namespace
