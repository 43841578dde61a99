#pragma once
#include "FramedSource.hh"

// The names of the audio input ports (devices), by index.
class AudioPortNames {
public:
  AudioPortNames();
  virtual ~AudioPortNames();
  unsigned numPorts;
  char** portName;
};

// A source of linear PCM from the computer's audio input.
class AudioInputDevice : public FramedSource {
public:
  unsigned char bitsPerSample() const { return fBitsPerSample; }
  unsigned char numChannels() const { return fNumChannels; }
  unsigned samplingFrequency() const { return fSamplingFrequency; }
  unsigned granularityInMS() const { return fGranularityInMS; }

  virtual Boolean setInputPort(int portIndex) = 0;
  virtual double getAverageLevel() const = 0;

  // Null (with a result message) when the port cannot be opened.
  static AudioInputDevice* createNew(UsageEnvironment& env, int inputPortNumber,
                                     unsigned char bitsPerSample, unsigned char numChannels,
                                     unsigned samplingFrequency, unsigned granularityInMS = 20);
  static AudioPortNames* getPortNames();

  // When set (null-terminated), only devices whose names start with one of
  // these may be opened.
  static char** allowedDeviceNames;

protected:
  AudioInputDevice(UsageEnvironment& env, unsigned char bitsPerSample, unsigned char numChannels,
                   unsigned samplingFrequency, unsigned granularityInMS);
  ~AudioInputDevice() override;

  unsigned char fBitsPerSample, fNumChannels;
  unsigned fSamplingFrequency, fGranularityInMS;
};
