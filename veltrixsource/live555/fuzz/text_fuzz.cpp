// The text helpers fed from the network or the settings: Base64 (both
// directions), RTSP URLs with credentials, the digest response, and the
// stream URL and SRTP key the filter builds from its settings.
#include <cstdint>
#include <cstring>
#include <string>

#include "Base64.hh"
#include "BasicUsageEnvironment.hh"
#include "DigestAuthentication.hh"
#include "RTSPClient.hh"
#include "stream_url.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string text((char const*)data, size);
  char const* s = text.c_str();

  unsigned decodedSize = 0;
  unsigned char* decoded = base64Decode(s, decodedSize, size > 0 && (data[0] & 1));
  delete[] decoded;
  char* encoded = base64Encode(s, (unsigned)size);
  delete[] encoded;

  static TaskScheduler* scheduler = BasicTaskScheduler::createNew();
  static UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
  netAddressBits address;
  portNumBits port;
  char const* suffix = nullptr;
  (void)RTSPClient::parseRTSPURL(*env, s, address, port, &suffix);
  char* user = nullptr;
  char* password = nullptr;
  if (RTSPClient::parseRTSPURLUsernamePassword(s, user, password)) {
    Authenticator a;
    a.setUsernameAndPassword(user, password);
    a.setRealmAndNonce("realm", s);
    char const* response = a.computeDigestResponse("DESCRIBE", s);
    a.reclaimDigestResponse(response);
  }
  delete[] user;
  delete[] password;

  uint8_t key[oska::kKeyBytes];
  oska::ConvertSrtpKey(s, key);

  // The settings' texts as newline-separated fields: user, password, host, file.
  oska::ConnectionSettings settings;
  oska::TextField* fields[] = {&settings.userName, &settings.password, &settings.host,
                               &settings.fileName, &settings.srtpKey};
  size_t from = 0;
  for (oska::TextField* f : fields) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(from, end - from);
    f->Set(part.c_str(), (int)strlen(part.c_str()));
    from = end < text.size() ? end + 1 : end;
  }
  if (size > 0) {
    settings.SetProtocol(data[0] % 8);
    settings.port = (int)(data[size - 1]) * 257 - 1;
    settings.srtpEnable = data[0] & 0x10;
  }
  oska::StreamStart start;
  (void)oska::BuildStreamStart(settings, start);
  return 0;
}
