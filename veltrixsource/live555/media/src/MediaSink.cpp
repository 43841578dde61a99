/*
 * Connects a sink to one framed source at a time and tells the client when that source ends.
 * startPlaying() stores the source and callback before continuePlaying() asks for data;
 * stopPlaying() drops them without a callback, while onSourceClosure() makes the call.
 */
#include "MediaSink.hh"

MediaSink::MediaSink(UsageEnvironment& env)
    : Medium(env), fSource(NULL), fAfterFunc(NULL), fAfterClientData(NULL) {}
MediaSink::~MediaSink() { stopPlaying(); }

Boolean MediaSink::isSink() const { return True; }

Boolean MediaSink::sourceIsCompatibleWithUs(MediaSource& source) { return source.isFramedSource(); }

Boolean MediaSink::startPlaying(MediaSource& source, afterPlayingFunc* afterFunc,
                                void* afterClientData) {
  if (fSource != NULL) {
    envir().setResultMsg("This sink is already being played");
    return False;
  }
  if (!sourceIsCompatibleWithUs(source)) {
    envir().setResultMsg("MediaSink::startPlaying(): source is not compatible!");
    return False;
  }
  fSource = static_cast<FramedSource*>(&source);
  fAfterFunc = afterFunc;
  fAfterClientData = afterClientData;
  if (continuePlaying()) return True;
  // Not playing after all: nothing is held and no end will be reported.
  fSource = NULL;
  fAfterFunc = NULL;
  return False;
}

void MediaSink::stopPlaying() {
  if (fSource != NULL) fSource->stopGettingFrames();
  // A task still pending must not run for a sink that has stopped.
  envir().taskScheduler().unscheduleDelayedTask(nextTask());
  fSource = NULL;
  fAfterFunc = NULL;
}

void MediaSink::onSourceClosure(void* clientData) {
  MediaSink* sink = static_cast<MediaSink*>(clientData);
  afterPlayingFunc* after = sink->fAfterFunc;
  void* data = sink->fAfterClientData;
  // Cleared before the callback, which may start this sink again or delete it; the sink is not
  // touched afterwards.
  sink->fSource = NULL;
  sink->fAfterFunc = NULL;
  if (after != NULL) (*after)(data);
}
