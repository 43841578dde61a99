// SRTP reception with keys that do not match the sender's: every datagram
// goes through srtp_unprotect before the RTP checks, and what fails is
// dropped. Input: [30-byte master key and salt], then datagrams as
// length-prefixed records. A record whose first byte has the top bit set is
// protected with the receiver's key, one with the next bit set with another
// key (that byte removed); any other goes as it is. Authentic, wrongly keyed
// and forged packets mix.
#include <cstdint>
#include <cstring>
#include <vector>

#include "SimpleRTPSource.hh"
#include "fuzz_support.h"
#include "rtp_test_support.h"
#include "srtp_compat.h"

#include <srtp2/srtp.h>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static bool initialised = srtp1::srtp_init() == err_status_ok;
  if (!initialised || size < 31) return 0;
  unsigned char key[30];
  memcpy(key, data, sizeof key);
  g_bSRTPEnable = 1;
  g_pSRTPKey = key;
  unsigned char otherKey[30];
  memcpy(otherKey, key, sizeof otherKey);
  otherKey[0] ^= 1;
  srtp_t senders[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    srtp_policy_t policy;
    memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = ssrc_any_outbound;
    policy.key = i == 0 ? key : otherKey;
    srtp_create(&senders[i], &policy);
  }
  {
    LoopbackReceiver r;
    SimpleRTPSource* src = SimpleRTPSource::createNew(r.env(), r.rtp(), 96, 8000, "audio/X");
    std::vector<ReceivedFrame> frames;
    CollectingSink* sink = new CollectingSink(r.env(), frames, 65536);
    sink->startPlaying(*src, nullptr, nullptr);
    for (std::string d : splitRecords(data + 30, size - 30)) {
      int kind = d.empty() ? -1 : (d[0] & 0x80) ? 0 : (d[0] & 0x40) ? 1 : -1;
      if (kind >= 0 && senders[kind] != nullptr && d.size() >= 13 && d.size() < 1400) {
        d.erase(0, 1);
        std::vector<unsigned char> buf(d.begin(), d.end());
        buf.resize(d.size() + SRTP_MAX_TRAILER_LEN);
        int len = (int)d.size();
        if (srtp_protect(senders[kind], buf.data(), &len) == srtp_err_status_ok)
          d.assign((char*)buf.data(), (size_t)len);
      }
      r.sendTo(r.rtp(), d);
    }
    r.drain();
    sink->stopPlaying();
    Medium::close(sink);
    Medium::close(src);
  }
  for (srtp_t s : senders)
    if (s != nullptr) srtp_dealloc(s);
  g_bSRTPEnable = 0;
  g_pSRTPKey = nullptr;
  return 0;
}
