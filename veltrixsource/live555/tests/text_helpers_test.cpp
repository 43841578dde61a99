// MD5, base64 and digest responses against published vectors.
#include <gtest/gtest.h>
#include <string>
#include <string.h>
#include "our_md5.h"
#include "Base64.hh"
#include "DigestAuthentication.hh"

namespace {

// Compares the text helpers' output with fixed expected strings, mostly from tables that a loop
// runs through. MD5 is computed in one call and in two pieces, base64 is run in both directions,
// and the digest response is built from user name, password, realm, nonce, method and URL. Buffers
// that the helpers return are released by the caller: base64 results with delete[], digest
// responses through the Authenticator that made them.
struct Md5Case {
  const char* input;
  const char* hex;
};
// The last two inputs, 62 and 80 characters, need a second 64-byte block: the first because the
// padding and the 8-byte length no longer fit, the second by its own size.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesPublishedVectors) {
  for (auto const& c : kRfc1321) {
    // 32 hex digits and the terminating zero.
    char hex[33];
    our_MD5Data((unsigned char const*)c.input, (unsigned)strlen(c.input), hex);
    EXPECT_STREQ(c.hex, hex) << '"' << c.input << '"';
  }
}

TEST(Md5, PiecewiseUpdatesAcrossBlockBoundariesEqualOneShot) {
  std::string text(200, '\0');
  // 7 is odd, so these 200 values are all different modulo 256, and a byte lost, repeated or moved
  // at the split changes the input of the hash.
  for (size_t i = 0; i < text.size(); ++i) text[i] = (char)(i * 7 + 3);
  char whole[33];
  our_MD5Data((unsigned char const*)text.data(), (unsigned)text.size(), whole);
  // The splits leave the 64-byte block buffer partly filled, one byte short, exactly full or just
  // begun. 199 leaves a single byte for the second update.
  for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 199u}) {
    MD5_CTX ctx;
    our_MD5Init(&ctx);
    our_MD5Update(&ctx, (unsigned char const*)text.data(), split);
    our_MD5Update(&ctx, (unsigned char const*)text.data() + split, text.size() - split);
    char hex[33];
    our_MD5End(&ctx, hex);
    EXPECT_STREQ(whole, hex) << "split at " << split;
  }
}

// The plain text is a std::string because it may contain zero bytes; its size, not a terminator,
// sets the length to encode.
struct B64Case {
  std::string plain;
  const char* encoded;
};

TEST(Base64, EncodesWithPadding) {
  const B64Case cases[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"},
                           {"user:pa:ss", "dXNlcjpwYTpzcw=="},
                           {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (auto const& c : cases) {
    char* out = base64Encode(c.plain.data(), (unsigned)c.plain.size());
    EXPECT_STREQ(c.encoded, out);
    delete[] out;
  }
}

// rule is printed when a case fails. expected holds its own length, since decoded data may contain
// or end with zeros.
struct DecodeCase {
  const char* in;
  bool trim;
  std::string expected;
  const char* rule;
};

TEST(Base64, DecodingRules) {
  // In "Z!9v" the characters count as 25, 0, 61 and 47. Their 6-bit groups join to the bytes 0x64,
  // 0x0f and 0x6f, so the bad character alters the output but not its length.
  const DecodeCase cases[] = {
      {"Zm9vYmFy", true, "foobar", "whole quartets"},
      {"Zm9vYg==", true, "foob", "padding decodes as zero bytes, trimmed"},
      {"Zm9vYg==", false, std::string("foob\0\0", 6), "untrimmed padding stays"},
      {"Zm9vY", true, "foo", "an incomplete last quartet is dropped"},
      {"Zm9vYmF", true, "foo", "three leftover characters are dropped too"},
      {"Z!9v", true, std::string("\x64\x0f\x6f", 3), "an invalid character decodes as 'A'"},
      {"AAAA", true, "", "all-zero output trims to nothing"},
      {"AAAAZm9v", true, std::string("\0\0\0foo", 6), "only trailing zeros are trimmed"},
      // An H.264 parameter set as a stream description carries it.
      {"Z0IAKeKQFAe2AtwEBAaQeJEV", true,
       std::string("\x67\x42\x00\x29\xe2\x90\x14\x07\xb6\x02\xdc\x04\x04\x06\x90\x78\x91\x15", 18),
       "sequence parameter set"},
  };
  for (auto const& c : cases) {
    // The decoder returns the length through this argument; the odd starting value exposes a path
    // that leaves it unset.
    unsigned size = 12345;
    unsigned char* out = base64Decode(c.in, size, c.trim);
    EXPECT_EQ(c.expected, std::string((char*)out, size)) << c.rule;
    delete[] out;
  }
}

// Expected values computed independently (RFC 2617 without qop: the 2069 form).
TEST(Authenticator, DigestResponseMatchesIndependentComputation) {
  Authenticator auth;
  auth.setUsernameAndPassword("Mufasa", "Circle Of Life");
  auth.setRealmAndNonce("testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093");
  // Without qop the response is the MD5 of the first hash (user, realm, password), the nonce and
  // the hash of method and URL, so a change to any of them changes the result.
  char const* r = auth.computeDigestResponse("GET", "/dir/index.html");
  ASSERT_NE(nullptr, r);
  EXPECT_STREQ("670fd8c2df070c60b045671b8b24ff02", r);
  // The string goes back to the same object that produced it, after its last use.
  auth.reclaimDigestResponse(r);

  // A password given as the first hash gives the same answer.
  Authenticator hashed;
  // True marks the password as already hashed. That hash includes user name and realm, so it fits
  // only these two.
  hashed.setUsernameAndPassword("Mufasa", "93f6d63f63019171263d2eef11aeea09", True);
  hashed.setRealmAndNonce("testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093");
  r = hashed.computeDigestResponse("GET", "/dir/index.html");
  EXPECT_STREQ("670fd8c2df070c60b045671b8b24ff02", r);
  hashed.reclaimDigestResponse(r);
}

TEST(Authenticator, BasicChallengeHasNoDigestAndResetForgetsAll) {
  Authenticator auth;
  auth.setUsernameAndPassword("u", "p");
  // A null nonce stands for a Basic challenge: the realm is kept, but there is nothing to compute
  // a digest from, hence the null response.
  auth.setRealmAndNonce("cam", NULL);
  EXPECT_EQ(nullptr, auth.computeDigestResponse("DESCRIBE", "rtsp://h/x"));
  // Copied before the reset, so the strings read from the copy afterwards show that it does not
  // share storage with the original.
  Authenticator copy(auth);
  EXPECT_STREQ("cam", copy.realm());
  EXPECT_STREQ("p", copy.password());
  auth.reset();
  EXPECT_EQ(nullptr, auth.realm());
  EXPECT_EQ(nullptr, auth.username());
  EXPECT_EQ(nullptr, auth.password());
  EXPECT_STREQ("u", copy.username());   // copies are independent
}

}   // namespace
