// Receives the first stream of a description on its given port and writes
// the frames to a file that a decoder can read (H.264 with start codes, AMR
// with its file header, others as they come). Used by the loopback tests
// against GStreamer senders.
//   rtp_receive_tool <sdp-file> <out-file> <max-seconds> [srtp-key-hex]
// It stops once <out-file>.done exists (the sender has finished) and ten
// turns of its loop in a row, 100 ms apart, bring no frame; or at the limit.
// Counting turns rather than time, a receiver held off the CPU reads what
// was queued meanwhile before it stops. VLTX_RTP_RECEIVE_BUFFER (bytes)
// enlarges the RTP socket's receive buffer, so that a receiver held off the
// CPU on a busy machine loses no datagram of a short stream.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "MediaSession.hh"
#include "MediaSink.hh"
#include "RTPSource.hh"
#include "srtp_compat.h"

namespace {

struct FileSink : MediaSink {
  FileSink(UsageEnvironment& env, FILE* f, std::string codec, char const* config)
      : MediaSink(env), fFile(f), fCodec(std::move(codec)), fBuf(200000) {
    if (fCodec == "AMR") fputs("#!AMR\n", fFile);
    unsigned c = 0;
    if (config != NULL && sscanf(config, "%4x", &c) == 1) fAudioConfig = c;
  }
  // AAC access units get an ADTS header from the stream's AudioSpecificConfig.
  void writeAdtsHeader(unsigned size) {
    unsigned objectType = fAudioConfig >> 11, sfIndex = (fAudioConfig >> 7) & 0xF;
    unsigned channels = (fAudioConfig >> 3) & 0xF, len = size + 7;
    unsigned char h[7] = {
        0xFF,
        0xF1,
        (unsigned char)(((objectType - 1) << 6) | (sfIndex << 2) | (channels >> 2)),
        (unsigned char)(((channels & 3) << 6) | (len >> 11)),
        (unsigned char)((len >> 3) & 0xFF),
        (unsigned char)(((len & 7) << 5) | 0x1F),
        0xFC};
    fwrite(h, 1, 7, fFile);
  }
  Boolean continuePlaying() override {
    return fSource->getNextFrame(fBuf.data(), (unsigned)fBuf.size(), after, this, onSourceClosure,
                                 this);
  }
  static void after(void* d, unsigned size, unsigned truncated, timeval, unsigned) {
    FileSink* s = static_cast<FileSink*>(d);
    if (s->fCodec == "H264") fwrite("\0\0\0\1", 1, 4, s->fFile);
    if (s->fCodec == "MPEG4-GENERIC") s->writeAdtsHeader(size);
    fwrite(s->fBuf.data(), 1, size, s->fFile);
    ++s->frames;
    s->truncated += truncated;
    gettimeofday(&s->lastFrame, NULL);
    s->continuePlaying();
  }
  FILE* fFile;
  std::string fCodec;
  std::vector<unsigned char> fBuf;
  unsigned fAudioConfig = 0;
  unsigned frames = 0, truncated = 0;
  timeval lastFrame = {0, 0};
};

struct Run {
  FileSink* sink;
  int64_t deadlineMs;
  std::string doneFile;
  unsigned quietTurns = 0, framesSeen = 0;
  char watch = 0;
};

int64_t nowMs() {
  timeval tv;
  gettimeofday(&tv, NULL);
  return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

bool exists(std::string const& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != NULL;
}

void check(void* d) {
  Run* r = static_cast<Run*>(d);
  if (r->sink->frames != r->framesSeen || !exists(r->doneFile)) {
    r->framesSeen = r->sink->frames;
    r->quietTurns = 0;
  } else {
    ++r->quietTurns;
  }
  if (nowMs() > r->deadlineMs || r->quietTurns >= 10) {
    r->watch = 1;
    return;
  }
  r->sink->envir().taskScheduler().scheduleDelayedTask(100000, check, r);
}

bool parseKey(char const* hex, unsigned char* key) {
  if (strlen(hex) != 60) return false;
  for (int i = 0; i < 30; ++i) {
    unsigned v;
    if (sscanf(hex + 2 * i, "%2x", &v) != 1) return false;
    key[i] = (unsigned char)v;
  }
  return true;
}

}   // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: rtp_receive_tool <sdp-file> <out-file> <max-seconds> [srtp-key-hex]\n");
    return 2;
  }
  static unsigned char key[30];
  if (argc > 4) {
    if (!parseKey(argv[4], key)) {
      fprintf(stderr, "bad key\n");
      return 2;
    }
    g_bSRTPEnable = 1;
    g_pSRTPKey = key;
    srtp1::srtp_init();
  }
  std::string sdp;
  FILE* in = fopen(argv[1], "rb");
  if (!in) return 2;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) sdp.append(chunk, n);
  fclose(in);

  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  MediaSession* session = MediaSession::createNew(*env, sdp.c_str());
  if (!session) {
    fprintf(stderr, "session: %s\n", env->getResultMsg());
    return 1;
  }
  MediaSubsession* sub = MediaSubsessionIterator(*session).next();
  if (!sub || !sub->initiate()) {
    fprintf(stderr, "initiate: %s\n", env->getResultMsg());
    return 1;
  }
  sub->setDestinations(htonl(INADDR_LOOPBACK));
  if (char const* bytes = getenv("VLTX_RTP_RECEIVE_BUFFER"))
    increaseReceiveBufferTo(*env, sub->rtpSource()->RTPgs()->socketNum(), (unsigned)atoi(bytes));
  FILE* out = fopen(argv[2], "wb");
  if (!out) return 2;
  FileSink* sink = new FileSink(*env, out, sub->codecName(), sub->fmtp_config());
  sink->startPlaying(*sub->readSource(), NULL, NULL);

  std::string ready = std::string(argv[2]) + ".ready";
  FILE* r = fopen(ready.c_str(), "wb");
  if (r) fclose(r);

  Run run{sink, nowMs() + atoi(argv[3]) * 1000, std::string(argv[2]) + ".done"};
  check(&run);
  sched->doEventLoop(&run.watch);
  printf("frames=%u truncated=%u\n", sink->frames, sink->truncated);
  fclose(out);
  Medium::close(sink);
  Medium::close(session);
  if (g_bSRTPEnable) srtp1::crypto_kernel_shutdown();
  return 0;
}
