#pragma once
// The computer's audio input over the multimedia library's wave-in functions.
// The device is process-wide: the first source to open it opens it, every
// source that uses it counts, and it closes when the last one is gone.
#include "AudioInputDevice.hh"
#include <windows.h>
#include <mmsystem.h>

// The wave-in functions used, replaceable so that tests can play the device.
struct WaveInFunctions {
  UINT(WINAPI* getNumDevs)();
  MMRESULT(WINAPI* getDevCaps)(UINT_PTR, LPWAVEINCAPSA, UINT);
  MMRESULT(WINAPI* open)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* prepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* unprepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* addBuffer)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* start)(HWAVEIN);
  MMRESULT(WINAPI* stop)(HWAVEIN);
  MMRESULT(WINAPI* reset)(HWAVEIN);
  MMRESULT(WINAPI* close)(HWAVEIN);
};

class WindowsAudioInputDevice : public AudioInputDevice {
public:
  static WindowsAudioInputDevice* createNew(UsageEnvironment& env, int inputPortNumber,
                                            unsigned char bitsPerSample, unsigned char numChannels,
                                            unsigned samplingFrequency, unsigned granularityInMS);

  Boolean setInputPort(int portIndex) override;
  // The mean magnitude of the queued samples over 32768 (the last one when
  // nothing is queued).
  double getAverageLevel() const override;

  // The device's wave-in calls (null: the system's). Tests only; not while open.
  static void setWaveInFunctions(WaveInFunctions const* functions);
  // The callback the device is opened with (for a replaced open).
  static void CALLBACK waveInCallback(HWAVEIN hwi, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                                      DWORD_PTR param2);
  // Where the device's traces go (null: dropped).
  typedef void TraceFunc(char const* text);
  static TraceFunc* traceFunc;

  // How long a device may take to deliver its first block. Once it has, a
  // pause is a gap: only the device's own close, or a block it does not take
  // back, ends the source.
  static unsigned const startupLimitMS = 2000;

  // Figures of the open device (0 when closed).
  static unsigned blockSize();
  static unsigned numBlocks();
  static unsigned numQueuedBlocks();

protected:
  WindowsAudioInputDevice(UsageEnvironment& env, unsigned char bitsPerSample,
                          unsigned char numChannels, unsigned samplingFrequency,
                          unsigned granularityInMS);
  ~WindowsAudioInputDevice() override;

private:
  void doGetNextFrame() override;
  void doStopGettingFrames() override;
  static void pollTask(void* clientData);
  void poll();
  void readQueued();
  void release();

  int fCurPortIndex;      // -1 before the first open
  Boolean fHaveStarted;   // a frame has been asked for
  unsigned fPollingDelayMS;
};
