// An SDP body as a DESCRIBE response carries it: the session and every
// subsession parsed, then each subsession's sources created from its
// rtpmap and fmtp parameters.
#include <cstdint>
#include <string>

#include "BasicUsageEnvironment.hh"
#include "MediaSession.hh"
#include "session_setup.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string sdp((char const*)data, size);   // a C string, as the RTSP client hands it on
  TaskScheduler* scheduler = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
  MediaSession* session = MediaSession::createNew(*env, sdp.c_str());
  if (session != nullptr) {
    MediaSubsessionIterator it(*session);
    while (MediaSubsession* sub = it.next()) {
      if (initiateOnLoopback(*sub)) {
        (void)sub->playEndTime();
        sub->deInitiate();
      }
    }
    (void)session->playEndTime();
    Medium::close(session);
  }
  env->reclaim();
  delete scheduler;
  return 0;
}
