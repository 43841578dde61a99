/*
 * Streams audio frames from a source as the body of one HTTP POST. connect comes first, as it
 * makes the client and takes the object from the URL, then openPostRequest, then playing. Each
 * frame is written before the next is requested, so one buffer serves them all. Source closure, a
 * failed write and the upload limit all lead to endUpload, which acts once.
 */
#include "SimpleAudioHTTPSink.hh"
#include "W3Client.hh"

#include <atomic>
#include <new>

// The upload's client: its POST can be closed from another thread, once.
class UploadClient : public W3Client {
public:
  void abort() {
    if (fAborted.exchange(true)) return;
    HINTERNET request = fRequest;
    if (request != NULL) InternetCloseHandle(request);
  }
  void Close() override {
    // abort leaves fRequest set, so without this the base class would close the same handle a
    // second time.
    if (fAborted.load()) fRequest = NULL;   // closed by abort
    W3Client::Close();
  }

private:
  std::atomic<bool> fAborted{false};
};

SimpleAudioHTTPSink* SimpleAudioHTTPSink::createNew(UsageEnvironment& env) {
  return new (std::nothrow) SimpleAudioHTTPSink(env);
}

SimpleAudioHTTPSink::SimpleAudioHTTPSink(UsageEnvironment& env)
    : MediaSink(env), fClient(NULL), fStopped(False), fTotal(0), fUploadLimit(defaultUploadLimit),
      fObject(new std::string) {}

SimpleAudioHTTPSink::~SimpleAudioHTTPSink() {
  // The source must stop delivering into fFrame before the client and the sink go away.
  endUpload();
  if (fClient != NULL) {
    fClient->Close();
    delete fClient;
  }
  delete fObject;
}

Boolean SimpleAudioHTTPSink::connect(char const* url, char const* user, char const* password) {
  if (fClient == NULL) fClient = new (std::nothrow) UploadClient();
  if (fClient == NULL) return False;
  if (!fClient->Connect(url, user, password, "Mozilla/4.0 (compatible; )")) return False;
  *fObject = fClient->uri();
  return True;
}

void SimpleAudioHTTPSink::abortUpload() {
  if (fClient != NULL) fClient->abort();
}

Boolean SimpleAudioHTTPSink::openPostRequest() {
  if (fClient == NULL) return False;
  try {
    fClient->RequestPostSinglePart(fObject->c_str());
  } catch (W3Error const& e) {
    envir().setResultMsg(e.text);
    return False;
  }
  return fClient->hasRequest();
}

Boolean SimpleAudioHTTPSink::continuePlaying() {
  if (fSource == NULL || fClient == NULL) return False;
  return fSource->getNextFrame(fFrame, sizeof fFrame, afterGettingFrame, this, onClosure, this);
}

void SimpleAudioHTTPSink::afterGettingFrame(void* clientData, unsigned frameSize, unsigned,
                                            struct timeval, unsigned) {
  static_cast<SimpleAudioHTTPSink*>(clientData)->afterGettingFrame1(frameSize);
}

void SimpleAudioHTTPSink::onClosure(void* clientData) {
  static_cast<SimpleAudioHTTPSink*>(clientData)->endUpload();
}

void SimpleAudioHTTPSink::afterGettingFrame1(unsigned frameSize) {
  if (fClient == NULL || fStopped || fTotal >= fUploadLimit) {
    endUpload();
    return;
  }
  // Never more than the body announced: the frame that reaches it is cut.
  unsigned n = frameSize;
  // With a limit of 1000 and 900 sent, a frame of 160 is cut to 100. The check above keeps the
  // subtraction from wrapping.
  if (n > fUploadLimit - fTotal) n = fUploadLimit - fTotal;
  fTotal += n;
  try {
    if (n > 0 && fClient->RequestPostSinglePartData(fFrame, n) == 0) {
      endUpload();
      return;
    }
  } catch (W3Error const&) {
    endUpload();
    return;
  }
  if (fTotal >= fUploadLimit) {
    endUpload();
    return;
  }
  continuePlaying();
}

void SimpleAudioHTTPSink::endUpload() {
  if (fStopped) return;
  // Set before the calls below, since onSourceClosure may run the player's completion function,
  // which could lead back here.
  fStopped = True;
  if (fSource != NULL) fSource->stopGettingFrames();
  MediaSink::onSourceClosure(this);
}
