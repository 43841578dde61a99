/*
 * Captures PCM audio through the Windows waveIn calls and delivers it as a live555 source. Sources
 * in the process share one open device, held in a Device and counted by its users; setInputPort
 * opens it and the last release closes it. The waveIn callback stamps each returned block with its
 * arrival time and appends it to a ready queue. On the event loop, doGetNextFrame polls that
 * queue, readQueued copies bytes out of it, and releaseHead gives each spent block back to the
 * device to be filled again.
 */
#include "WindowsAudioInputDevice.hh"
#include "UsageEnvironment.hh"
#include <stdio.h>
#include <string.h>
#include <mutex>
#include <string>

// ---- port names and the base class ----

AudioPortNames::AudioPortNames() : numPorts(0), portName(NULL) {}
AudioPortNames::~AudioPortNames() {
  // Only the first numPorts slots are freed, so a slot may be counted only once it holds a string
  // from new char[].
  for (unsigned i = 0; i < numPorts; ++i) delete[] portName[i];
  delete[] portName;
}

// A NULL-terminated list of name prefixes, checked in setInputPort; while it is NULL, no port is
// refused by name.
char** AudioInputDevice::allowedDeviceNames = NULL;

AudioInputDevice::AudioInputDevice(UsageEnvironment& env, unsigned char bitsPerSample,
                                   unsigned char numChannels, unsigned samplingFrequency,
                                   unsigned granularityInMS)
    : FramedSource(env), fBitsPerSample(bitsPerSample), fNumChannels(numChannels),
      fSamplingFrequency(samplingFrequency), fGranularityInMS(granularityInMS) {}
AudioInputDevice::~AudioInputDevice() {}

AudioInputDevice* AudioInputDevice::createNew(UsageEnvironment& env, int inputPortNumber,
                                              unsigned char bitsPerSample,
                                              unsigned char numChannels, unsigned samplingFrequency,
                                              unsigned granularityInMS) {
  return WindowsAudioInputDevice::createNew(env, inputPortNumber, bitsPerSample, numChannels,
                                            samplingFrequency, granularityInMS);
}

// ---- the process-wide device ----

namespace {

// The entries are positional, so their order must match the members of WaveInFunctions.
WaveInFunctions const kSystemWaveIn = {
    waveInGetNumDevs, waveInGetDevCapsA, waveInOpen, waveInPrepareHeader, waveInUnprepareHeader,
    waveInAddBuffer,  waveInStart,       waveInStop, waveInReset,         waveInClose};
WaveInFunctions const* gWaveIn = &kSystemWaveIn;

void trace(char const* text) {
  if (WindowsAudioInputDevice::traceFunc != NULL) WindowsAudioInputDevice::traceFunc(text);
}

// The open device. `lock` guards the opening, closing and the count of users;
// `queueLock` the ready queue, which the callback thread appends to. Both are
// process-local: no other process can hold them, and the callback only ever
// waits for the short queue update.
struct Device {
  std::mutex lock;
  CRITICAL_SECTION queueLock;
  HWAVEIN handle = NULL;
  unsigned users = 0;
  int portIndex = -1;
  unsigned blockSize = 0, numBlocks = 0;
  unsigned char* memory = NULL;
  WAVEHDR* headers = NULL;
  // Parallel to headers: arrival[i] is the time at which block i came back from the device.
  struct timeval* arrival = NULL;
  WAVEHDR* head = NULL;   // ready queue, linked through dwUser
  WAVEHDR* tail = NULL;
  unsigned queued = 0;
  volatile bool delivered = false;   // a block with audio has come since the open
  // The device closed by itself, or a block could not be handed back to it:
  // no more audio will come.
  volatile bool ended = false;
  // Bytes of the head block already copied out. It must return to zero whenever the head changes,
  // or the next block would be read from its middle.
  unsigned bytesUsedAtHead = 0;
  double usPerByte = 0;
  HANDLE readyEvent = NULL;   // unnamed: no other process shares it
  // The last level worked out, returned again while the queue holds no samples.
  double averageLevel = 0;
  AudioPortNames* ports = NULL;
  Device() { InitializeCriticalSection(&queueLock); }
};

Device& device() {
  static Device* d = new Device;   // never destroyed: the callback may outlive statics
  return *d;
}

WAVEHDR* next(WAVEHDR* h) { return reinterpret_cast<WAVEHDR*>(h->dwUser); }

// Puts the Device back in its closed state, after a close or a failed open. The device must have
// let go of the blocks by then, since their memory and headers are freed here.
void freeState(Device& d) {
  delete[] d.memory;
  delete[] d.headers;
  delete[] d.arrival;
  d.memory = NULL;
  d.headers = NULL;
  d.arrival = NULL;
  EnterCriticalSection(&d.queueLock);
  d.head = d.tail = NULL;
  d.queued = 0;
  LeaveCriticalSection(&d.queueLock);
  d.bytesUsedAtHead = 0;
  d.delivered = false;
  d.ended = false;
  d.blockSize = d.numBlocks = 0;
  if (d.readyEvent != NULL) CloseHandle(d.readyEvent);
  d.readyEvent = NULL;
  d.handle = NULL;
  d.portIndex = -1;
}

void closeDevice(Device& d) {
  if (d.handle == NULL) return;
  trace("WindowsAudioInputDevice_common::waveIn_close\n");
  // The reset makes the device give back the blocks it still holds, which must happen before they
  // are unprepared and the handle closed. They arrive through the callback and land in the queue,
  // and WIM_CLOSE sets ended; freeState then clears both, so the next open starts fresh.
  gWaveIn->stop(d.handle);
  gWaveIn->reset(d.handle);
  // After an open that failed part-way, the blocks never reached still have zeroed flags and are
  // skipped.
  for (unsigned i = 0; i < d.numBlocks; ++i)
    if (d.headers[i].dwFlags & WHDR_PREPARED)
      gWaveIn->unprepareHeader(d.handle, &d.headers[i], sizeof(WAVEHDR));
  gWaveIn->close(d.handle);
  freeState(d);
}

// The caller holds d.lock. On failure the result message is set and the Device is left closed.
bool openDevice(Device& d, UsageEnvironment& env, int index, unsigned char bits,
                unsigned char channels, unsigned rate, unsigned granularity) {
  if (d.handle != NULL) return true;   // one device per process: keep the open one
  WAVEFORMATEX wfx;
  memset(&wfx, 0, sizeof wfx);
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = channels;
  wfx.nSamplesPerSec = rate;
  wfx.wBitsPerSample = bits;
  wfx.nBlockAlign = (WORD)(channels * bits / 8);
  wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
  if (granularity == 0 || wfx.nAvgBytesPerSec == 0) {
    env.setResultMsg("bad audio format");
    return false;
  }
  // Blocks of one granularity each, about ten seconds in total. For 16-bit mono at 8000 Hz and 20
  // ms: 16000 bytes per second give 320-byte blocks, 10000 / 20 gives 500 of them, and each byte
  // lasts 8000000 / 128000 = 62.5 microseconds.
  d.blockSize = wfx.nAvgBytesPerSec * granularity / 1000;
  d.numBlocks = 10000 / granularity;
  d.usPerByte = 8000000.0 / ((double)bits * channels * rate);
  d.readyEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  d.memory = new unsigned char[(size_t)d.blockSize * d.numBlocks];
  d.headers = new WAVEHDR[d.numBlocks];
  d.arrival = new struct timeval[d.numBlocks];
  memset(d.headers, 0, sizeof(WAVEHDR) * d.numBlocks);
  memset(d.arrival, 0, sizeof(struct timeval) * d.numBlocks);
  HWAVEIN handle = NULL;
  if (gWaveIn->open(&handle, (UINT)index, &wfx, (DWORD_PTR)WindowsAudioInputDevice::waveInCallback,
                    0, CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    env.setResultMsg("waveInOpen() failed");
    freeState(d);
    return false;
  }
  // Stored before the blocks are prepared, because closeDevice does nothing while the handle is
  // NULL and the failure paths below rely on it.
  d.handle = handle;
  d.portIndex = index;
  for (unsigned i = 0; i < d.numBlocks; ++i) {
    WAVEHDR& h = d.headers[i];
    h.lpData = (LPSTR)(d.memory + (size_t)i * d.blockSize);
    h.dwBufferLength = d.blockSize;
    h.dwUser = 0;
    if (gWaveIn->prepareHeader(handle, &h, sizeof h) != MMSYSERR_NOERROR ||
        gWaveIn->addBuffer(handle, &h, sizeof h) != MMSYSERR_NOERROR) {
      env.setResultMsg("waveInPrepareHeader() or waveInAddBuffer() failed");
      closeDevice(d);
      return false;
    }
  }
  if (gWaveIn->start(handle) != MMSYSERR_NOERROR) {
    env.setResultMsg("waveInStart() failed");
    closeDevice(d);
    return false;
  }
  return true;
}

// Takes the head block off the queue and hands it back to the device.
void releaseHead(Device& d) {
  // Only the unlinking is done under queueLock; the lock is let go before addBuffer, so the
  // callback can keep appending meanwhile.
  EnterCriticalSection(&d.queueLock);
  WAVEHDR* h = d.head;
  if (h != NULL) {
    d.head = next(h);
    if (d.head == NULL) d.tail = NULL;
    --d.queued;
  }
  LeaveCriticalSection(&d.queueLock);
  d.bytesUsedAtHead = 0;
  if (h == NULL) return;
  // The header stays prepared, so clearing the done flag, link and byte count is enough for reuse.
  // If the device refuses the block, ended is set, yet blocks already queued are still delivered
  // because poll looks at the queue first.
  h->dwFlags &= ~WHDR_DONE;
  h->dwUser = 0;
  h->dwBytesRecorded = 0;
  if (gWaveIn->addBuffer(d.handle, h, sizeof *h) != MMSYSERR_NOERROR) d.ended = true;
}

// The caller holds the device lock. The list is built on first use and kept until
// setWaveInFunctions drops it; a device whose capabilities cannot be read is left out.
AudioPortNames* portNames() {
  Device& d = device();
  if (d.ports != NULL) return d.ports;
  AudioPortNames* names = new AudioPortNames;
  unsigned n = gWaveIn->getNumDevs();
  names->portName = new char*[n > 0 ? n : 1];
  for (unsigned i = 0; i < n; ++i) {
    WAVEINCAPSA caps;
    memset(&caps, 0, sizeof caps);
    if (gWaveIn->getDevCaps(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    char* name = new char[33];
    snprintf(name, 33, "%s", caps.szPname);
    names->portName[names->numPorts++] = name;
  }
  d.ports = names;
  return names;
}

}   // namespace

WindowsAudioInputDevice::TraceFunc* WindowsAudioInputDevice::traceFunc = NULL;

void WindowsAudioInputDevice::setWaveInFunctions(WaveInFunctions const* functions) {
  Device& d = device();
  std::lock_guard<std::mutex> guard(d.lock);
  gWaveIn = functions != NULL ? functions : &kSystemWaveIn;
  // The cached names came from the previous functions, so the next portNames call must ask the new
  // ones.
  delete d.ports;
  d.ports = NULL;
}

AudioPortNames* AudioInputDevice::getPortNames() {
  Device& d = device();
  std::lock_guard<std::mutex> guard(d.lock);
  AudioPortNames* all = portNames();
  // The caller owns this deep copy, which stays valid when the cached list is deleted.
  AudioPortNames* copy = new AudioPortNames;
  copy->portName = new char*[all->numPorts > 0 ? all->numPorts : 1];
  for (unsigned i = 0; i < all->numPorts; ++i) copy->portName[i] = strDup(all->portName[i]);
  copy->numPorts = all->numPorts;
  return copy;
}

unsigned WindowsAudioInputDevice::blockSize() { return device().blockSize; }
unsigned WindowsAudioInputDevice::numBlocks() { return device().numBlocks; }
unsigned WindowsAudioInputDevice::numQueuedBlocks() { return device().queued; }

void CALLBACK WindowsAudioInputDevice::waveInCallback(HWAVEIN, UINT msg, DWORD_PTR,
                                                      DWORD_PTR param1, DWORD_PTR) {
  Device& d = device();
  switch (msg) {
    case WIM_OPEN:
      trace("waveInCallback WIM_OPEN\n");
      // The callback thread must keep up with the device; the host's own
      // priority stays as it is.
      SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
      break;
    case WIM_CLOSE:
      trace("waveInCallback WIM_CLOSE\n");
      d.ended = true;
      break;
    case WIM_DATA: {
      WAVEHDR* h = reinterpret_cast<WAVEHDR*>(param1);
      // A header outside the current array would give a bad index into arrival, so it is ignored.
      if (d.headers == NULL || h < d.headers || h >= d.headers + d.numBlocks) break;
      gettimeofday(&d.arrival[h - d.headers], NULL);
      // The block becomes the tail, and a stale link would make the list run on past its end.
      h->dwUser = 0;
      EnterCriticalSection(&d.queueLock);
      if (d.tail == NULL)
        d.head = h;
      else
        d.tail->dwUser = reinterpret_cast<DWORD_PTR>(h);
      d.tail = h;
      ++d.queued;
      if (h->dwBytesRecorded > 0) d.delivered = true;
      LeaveCriticalSection(&d.queueLock);
      if (d.readyEvent != NULL) SetEvent(d.readyEvent);
      break;
    }
  }
}

// ---- the source ----

WindowsAudioInputDevice* WindowsAudioInputDevice::createNew(
    UsageEnvironment& env, int inputPortNumber, unsigned char bitsPerSample,
    unsigned char numChannels, unsigned samplingFrequency, unsigned granularityInMS) {
  WindowsAudioInputDevice* source = new WindowsAudioInputDevice(env, bitsPerSample, numChannels,
                                                                samplingFrequency, granularityInMS);
  if (!source->setInputPort(inputPortNumber)) {
    char number[32];
    snprintf(number, sizeof number, "%d", inputPortNumber);
    // Copied out first, because the next setResultMsg replaces the message it came from.
    std::string cause = env.getResultMsg();
    env.setResultMsg("Failed to set audio input port number to ", number, ": ");
    env.appendToResultMsg(cause.c_str());
    delete source;
    return NULL;
  }
  return source;
}

WindowsAudioInputDevice::WindowsAudioInputDevice(UsageEnvironment& env, unsigned char bitsPerSample,
                                                 unsigned char numChannels,
                                                 unsigned samplingFrequency,
                                                 unsigned granularityInMS)
    : AudioInputDevice(env, bitsPerSample, numChannels, samplingFrequency, granularityInMS),
      fCurPortIndex(-1), fHaveStarted(False), fPollingDelayMS(0) {}

WindowsAudioInputDevice::~WindowsAudioInputDevice() {
  // The scheduled poll carries a pointer to this source and must be cancelled before the object
  // goes.
  envir().taskScheduler().unscheduleDelayedTask(nextTask());
  release();
}

// Gives up this source's use of the device; the last user closes it.
void WindowsAudioInputDevice::release() {
  // A negative index means this source holds no use of the device, so a repeated call cannot lower
  // the count twice.
  if (fCurPortIndex < 0) return;
  Device& d = device();
  std::lock_guard<std::mutex> guard(d.lock);
  fCurPortIndex = -1;
  if (d.users > 0 && --d.users == 0) closeDevice(d);
}

Boolean WindowsAudioInputDevice::setInputPort(int portIndex) {
  {
    // The checks run in their own scope so that the lock is free again before release(), which
    // takes the same non-recursive mutex. A refused port therefore leaves the current one in use.
    Device& d = device();
    std::lock_guard<std::mutex> guard(d.lock);
    AudioPortNames* ports = portNames();
    if (portIndex < 0 || (unsigned)portIndex >= ports->numPorts) {
      envir().setResultMsg("Bad input port index\n");
      return False;
    }
    if (allowedDeviceNames != NULL) {
      Boolean allowed = False;
      // Matches by prefix: an entry "Mic" admits "Microphone". A list with no entries admits
      // nothing.
      for (char** name = allowedDeviceNames; *name != NULL && !allowed; ++name)
        allowed = strncmp(ports->portName[portIndex], *name, strlen(*name)) == 0;
      if (!allowed) {
        envir().setResultMsg("Access to this audio device is not allowed\n");
        return False;
      }
    }
    if (portIndex == fCurPortIndex) return True;
  }
  // The old use is given up before the new open, so a sole user really closes the device and can
  // open another port. If that open fails, this source is left with no port.
  release();
  Device& d = device();
  std::lock_guard<std::mutex> guard(d.lock);
  if (!openDevice(d, envir(), portIndex, fBitsPerSample, fNumChannels, fSamplingFrequency,
                  fGranularityInMS))
    return False;
  ++d.users;
  fCurPortIndex = portIndex;
  return True;
}

double WindowsAudioInputDevice::getAverageLevel() const {
  Device& d = device();
  // Averages the absolute values of the queued blocks as 16-bit samples, scaled to 0 to 1: samples
  // 16384 and -16384 give 16384 / 32768 = 0.5. The lock keeps the links steady during the walk,
  // and nothing is taken off the queue.
  EnterCriticalSection(&d.queueLock);
  if (d.head != NULL && d.blockSize > 0) {
    double sum = 0;
    unsigned long count = 0;
    for (WAVEHDR* h = d.head; h != NULL; h = next(h)) {
      int16_t const* s = reinterpret_cast<int16_t const*>(h->lpData);
      unsigned n = h->dwBytesRecorded / 2;
      for (unsigned i = 0; i < n; ++i) sum += s[i] < 0 ? -(double)s[i] : (double)s[i];
      count += n;
    }
    if (count > 0) d.averageLevel = sum / count / 32768.0;
  }
  LeaveCriticalSection(&d.queueLock);
  return d.averageLevel;
}

void WindowsAudioInputDevice::doGetNextFrame() {
  Device& d = device();
  if (!fHaveStarted) {
    // What was captured before the first request is old: drop it.
    fHaveStarted = True;
    while (d.head != NULL) releaseHead(d);
  }
  // The start-up limit is counted afresh for each request.
  fPollingDelayMS = 0;
  poll();
}

void WindowsAudioInputDevice::doStopGettingFrames() {
  envir().taskScheduler().unscheduleDelayedTask(nextTask());
}

void WindowsAudioInputDevice::pollTask(void* clientData) {
  WindowsAudioInputDevice* self = static_cast<WindowsAudioInputDevice*>(clientData);
  // This task has already fired, so its token is cleared before poll may schedule another.
  self->nextTask() = NULL;
  self->poll();
}

void WindowsAudioInputDevice::poll() {
  Device& d = device();
  // Blocks the device handed back empty carry nothing: they go back to it.
  while (d.head != NULL && d.head->dwBytesRecorded == 0) releaseHead(d);
  if (d.head != NULL) {
    readQueued();
    return;
  }
  // Once audio has flowed, a device that pauses (an audio system that
  // stalls or restarts) leaves a gap: its next block is waited for. Only the
  // device's own close or a failure ends the source, and a device that never
  // begins, after the start-up limit (audio systems take a few hundred
  // milliseconds to start).
  if (d.ended || d.handle == NULL || (!d.delivered && fPollingDelayMS > startupLimitMS)) {
    trace("WindowsAudioInputDevice_common::audioReadyPoller1 handleClosure\n");
    handleClosure(this);
    return;
  }
  // The count stops growing once past the limit, so a long wait cannot overflow it.
  if (fPollingDelayMS <= startupLimitMS) fPollingDelayMS += fGranularityInMS;
  nextTask() = envir().taskScheduler().scheduleDelayedTask((int64_t)fGranularityInMS * 1000,
                                                           pollTask, this);
}

void WindowsAudioInputDevice::readQueued() {
  Device& d = device();
  WAVEHDR* h = d.head;
  // The time is worked out before the loop below, since releasing the head resets bytesUsedAtHead.
  // At 62.5 microseconds per byte, a read starting 160 bytes into a block is stamped 10000
  // microseconds after that block's arrival.
  struct timeval const& at = d.arrival[h - d.headers];
  int64_t us = (int64_t)at.tv_sec * 1000000 + at.tv_usec +
               (int64_t)(d.bytesUsedAtHead * d.usPerByte);
  fPresentationTime.tv_sec = (long)(us / 1000000);
  fPresentationTime.tv_usec = (long)(us % 1000000);

  // One frame may span several blocks. With 320-byte blocks and room for 500, it takes all of the
  // first and 180 bytes of the second, whose other 140 wait for the next request.
  unsigned copied = 0;
  // The callback only appends: a queue seen non-empty stays so for this reader.
  while (copied < fMaxSize && (h = d.head) != NULL) {
    unsigned left = h->dwBytesRecorded - d.bytesUsedAtHead;
    unsigned n = left < fMaxSize - copied ? left : fMaxSize - copied;
    memcpy(fTo + copied, h->lpData + d.bytesUsedAtHead, n);
    copied += n;
    d.bytesUsedAtHead += n;
    if (d.bytesUsedAtHead >= h->dwBytesRecorded) releaseHead(d);
  }
  fFrameSize = copied;
  // The poll leaves a head with data in it, so nothing is copied only when fMaxSize is zero.
  if (copied == 0) {
    handleClosure(this);
    return;
  }
  fDurationInMicroseconds = 1000000 / (fSamplingFrequency ? fSamplingFrequency : 1);
  // Kept last, because the client's handler runs from here and may ask for the next frame or close
  // this source.
  FramedSource::afterGetting(this);
}
