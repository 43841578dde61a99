// SRTP reception: packets protected by libsrtp with a known key are
// authenticated, decrypted and assembled; anything else is dropped.
#include <gtest/gtest.h>
#include <string.h>
#include "H264VideoRTPSource.hh"
#include "SimpleRTPSource.hh"
#include "rtp_test_support.h"
#include "srtp_compat.h"
#include <srtp2/crypto_types.h>

namespace {

// 16 key bytes followed by 14 salt bytes.
unsigned char kKey[30] = {0xe1, 0xf9, 0x7a, 0x0d, 0x3e, 0x01, 0x8b, 0xe0, 0xd6, 0x4f,
                          0xa3, 0x2c, 0x06, 0xde, 0x41, 0x39, 0x0e, 0xc6, 0x75, 0xad,
                          0x49, 0x8a, 0xfe, 0xeb, 0xb6, 0x96, 0x0b, 0x3a, 0xab, 0xe6};

// The camera's side: protects RTP with libsrtp as any SRTP sender does.
class SrtpSender {
public:
  // Takes its own count through srtp1, so the kernel stays up while the sender lives, even in a
  // case where the receiver has SRTP off. The policy points at the member copy of the key, not at
  // the caller's buffer.
  explicit SrtpSender(unsigned char const* key) {
    srtp1::srtp_init();
    memcpy(fKey, key, sizeof fKey);
    srtp_policy_t p;
    memset(&p, 0, sizeof p);
    srtp_crypto_policy_set_rtp_default(&p.rtp);
    srtp_crypto_policy_set_rtcp_default(&p.rtcp);
    p.ssrc.type = ssrc_any_outbound;
    p.key = fKey;
    EXPECT_EQ(srtp_err_status_ok, srtp_create(&fSession, &p));
  }
  // The session goes first: giving back the count may shut down the kernel it depends on.
  ~SrtpSender() {
    srtp_dealloc(fSession);
    srtp1::crypto_kernel_shutdown();
  }
  std::string protect(std::string const& rtp) {
    // srtp_protect works in place and appends the tag, so the buffer needs spare room beyond the
    // packet. len goes in as the plain size and comes back as the protected one: 16 bytes become
    // 26 with the 10-byte tag, and the unused room is cut off.
    std::string buf = rtp + std::string(SRTP_MAX_TRAILER_LEN, '\0');
    int len = (int)rtp.size();
    EXPECT_EQ(srtp_err_status_ok, srtp_protect(fSession, &buf[0], &len));
    buf.resize((size_t)len);
    return buf;
  }

private:
  unsigned char fKey[30];
  srtp_t fSession = nullptr;
};

RtpHeader hdr(uint16_t seq) {
  RtpHeader h;
  h.seq = seq;
  h.timestamp = 3000u * seq;
  return h;
}

// Lengths are explicit because the first and third units contain a zero byte, where a plain C
// string would end.
const std::string kUnits[] = {std::string("\x67\x42\x00\x1f", 4),
                              std::string("\x68\xce\x3c\x80", 4),
                              std::string("\x65\x88\x84\x00\x10\x20\x30\x40", 8)};

// What the live session does around its sources.
class SrtpSession : public ::testing::Test {
protected:
  // Must run before a source is created, as the settings are global. Only the pointer to the key
  // is kept, so the key has to outlive the sources made under it. started records whether a count
  // is owed.
  void start(bool enable, unsigned char* key) {
    g_bSRTPEnable = enable;
    g_pSRTPKey = key;
    if (enable) srtp1::srtp_init();
    started = enable;
  }
  // Can run twice, as after the last table case and again from the destructor: started is cleared,
  // so the count is given back once.
  void finish() {
    if (started) srtp1::crypto_kernel_shutdown();
    started = false;
    g_bSRTPEnable = 0;
    g_pSRTPKey = nullptr;
  }
  ~SrtpSession() override { finish(); }
  bool started = false;
};

struct Case {
  const char* what;
  bool receiverSrtp;
  bool senderProtects;
  bool wrongKey;
  bool delivered;
};

TEST_F(SrtpSession, OnlyPacketsProtectedWithOurKeyAreDelivered) {
  const Case cases[] = {
      {"right key", true, true, false, true},
      {"wrong key", true, true, true, false},
      {"plain stream while SRTP is on", true, false, false, false},
      {"SRTP off, plain stream", false, false, false, true},
  };
  for (auto const& c : cases) {
    unsigned char receiverKey[30];
    memcpy(receiverKey, kKey, sizeof kKey);
    // One flipped bit in the cipher key part, 0x0d to 0x0c, is enough to make authentication fail.
    if (c.wrongKey) receiverKey[3] ^= 0x01;
    start(c.receiverSrtp, receiverKey);
    {
      // This scope ends before finish(), so the sender's session and the source are gone before
      // the receiver's count is returned.
      SrtpSender sender(kKey);
      RtpHarness h;
      H264VideoRTPSource* src = H264VideoRTPSource::createNew(h.env(), h.gs(), 96);
      EXPECT_EQ(c.receiverSrtp, (bool)src->hasSrtpSession()) << c.what;
      size_t plainBytes = 0;
      for (uint16_t i = 0; i < 3; ++i) {
        std::string rtp = rtpPacket(hdr(40 + i), kUnits[i]);
        plainBytes += rtp.size();
        h.send(c.senderProtects ? sender.protect(rtp) : rtp);
      }
      auto frames = h.receive(src, 3, c.delivered ? 3000 : 400);
      if (c.delivered) {
        ASSERT_EQ(3u, frames.size()) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(kUnits[i], frames[i].data) << c.what;
        // Statistics see the packets without their 10-byte tag.
        EXPECT_DOUBLE_EQ(plainBytes / 1024.0,
                         src->receptionStatsDB().lookup(0x11223344)->totNumKBytesReceived())
            << c.what;
      } else {
        EXPECT_TRUE(frames.empty()) << c.what;
        // Rejected packets must not reach the statistics either, or they would count as received.
        EXPECT_EQ(0u, src->receptionStatsDB().totNumPacketsReceived()) << c.what;
      }
      Medium::close(src);
    }
    finish();
  }
}

// Five packets are sent and three are expected: number 2 fails its tag, and the second copy of
// number 1 is refused by libsrtp's replay check although its tag is valid.
TEST_F(SrtpSession, TamperedAndReplayedPacketsAreDroppedWithoutStoppingTheStream) {
  start(true, kKey);
  SrtpSender sender(kKey);
  RtpHarness h;
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), h.gs(), 96, 8000, "audio/PCMA");
  std::string first = sender.protect(rtpPacket(hdr(1), "one"));
  std::string tampered = sender.protect(rtpPacket(hdr(2), "two"));
  tampered[13] ^= 0x20;   // a payload byte: the tag no longer matches
  h.send(first);
  h.send(tampered);
  h.send(first);   // replay
  h.send(sender.protect(rtpPacket(hdr(3), "three")));
  // The gap left by the dropped packet is given up when the next one comes.
  h.sendAt(200, sender.protect(rtpPacket(hdr(4), "four")));
  auto frames = h.receive(src, 3);
  ASSERT_EQ(3u, frames.size());
  EXPECT_EQ("one", frames[0].data);
  EXPECT_EQ("three", frames[1].data);
  EXPECT_EQ("four", frames[2].data);
  // Asks once more, so that a late delivery of the replayed or tampered packet would be noticed.
  EXPECT_TRUE(h.receive(src, 1, 300).empty());
  Medium::close(src);
}

// Two live sessions in one process: the first one ending must not shut the
// crypto kernel down under the second.
TEST_F(SrtpSession, OneSessionEndingLeavesAnotherWorking) {
  // The count starts at 0, goes to 1 for A and 2 for B, and falls back to 1 when B ends. The
  // sender raises it to 2 and returns it to 1, so the kernel runs throughout until A's own
  // shutdown brings it to 0.
  ASSERT_EQ(0, srtp1::initCountForTest());
  start(true, kKey);                 // session A
  srtp1::srtp_init();                // session B
  srtp1::crypto_kernel_shutdown();   // B ends
  {
    SrtpSender sender(kKey);
    RtpHarness h;
    SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), h.gs(), 96, 8000, "audio/PCMA");
    ASSERT_TRUE(src->hasSrtpSession());
    h.send(sender.protect(rtpPacket(hdr(9), "still decrypted")));
    auto frames = h.receive(src, 1);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ("still decrypted", frames[0].data);
    Medium::close(src);
  }
  EXPECT_EQ(1, srtp1::initCountForTest());
  EXPECT_EQ(err_status_ok, srtp1::crypto_kernel_shutdown());   // unmatched calls are harmless
  // A's count was given back by hand above, so finish() has none left to return.
  started = false;
  EXPECT_EQ(0, srtp1::initCountForTest());
  EXPECT_EQ(err_status_ok, srtp1::crypto_kernel_shutdown());
}

TEST_F(SrtpSession, ReceivePolicyIsTheDefaultRtpSuiteWithUnprotectedRtcp) {
  srtp_policy_t p;
  srtpReceivePolicy(&p, kKey);
  EXPECT_EQ(ssrc_any_inbound, p.ssrc.type);
  EXPECT_EQ(0u, p.ssrc.value);
  EXPECT_EQ(SRTP_AES_ICM_128, p.rtp.cipher_type);
  // The key length covers key and salt together, 16 + 14 = 30 bytes, which is why kKey has that
  // size.
  EXPECT_EQ(30, p.rtp.cipher_key_len);
  EXPECT_EQ(SRTP_HMAC_SHA1, p.rtp.auth_type);
  EXPECT_EQ(20, p.rtp.auth_key_len);
  EXPECT_EQ(10, p.rtp.auth_tag_len);
  EXPECT_EQ(sec_serv_conf_and_auth, p.rtp.sec_serv);
  EXPECT_EQ(sec_serv_none, p.rtcp.sec_serv);
  // Compares addresses: the policy refers to the caller's key and holds no copy.
  EXPECT_EQ(kKey, p.key);
  EXPECT_EQ(nullptr, p.next);
}

}   // namespace
