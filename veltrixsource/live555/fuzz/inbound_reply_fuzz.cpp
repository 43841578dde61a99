// The talk-back inbound client's replies: the bytes a camera sends on the
// control connection, read by getResponse (headers, Content-Length, body),
// then the digest challenge of the headers and the SDP answer of the body,
// as the talk-back session takes them. The input is also given to the two
// parsers directly.
#include <cstdint>
#include <cstring>
#include <string>

#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "InboundClient.hh"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void parse(InboundClient* client, char const* headers, char const* body) {
  char realm[256], nonce[256];
  InboundClient::parseDigestChallenge(headers, realm, sizeof realm, nonce, sizeof nonce);
  if (client != nullptr) client->parseSDPAnswer(body);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static TaskScheduler* scheduler = BasicTaskScheduler::createNew();
  static UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
  std::string text((char const*)data, size);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener < 0 || bind(listener, (sockaddr*)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (sockaddr*)&a, &len) != 0) {
    if (listener >= 0) close(listener);
    return 0;
  }
  InboundClient* client = InboundClient::createNew(*env, "admin", "secret", "127.0.0.1",
                                                   ntohs(a.sin_port));
  int camera = client ? accept(listener, nullptr, nullptr) : -1;
  close(listener);
  if (camera >= 0) {
    // The reply, then the end of the connection: a reply cut short ends the read.
    for (size_t done = 0; done < size;) {
      ssize_t n = send(camera, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += (size_t)n;
    }
    shutdown(camera, SHUT_WR);
    int status = 0;
    char headers[InboundClient::bufferSize], body[InboundClient::bufferSize];
    unsigned headerLength = 0, bodyLength = 0;
    if (client->getResponse(status, headers, sizeof headers, headerLength, body, sizeof body,
                            bodyLength, 1))
      parse(client, headers, body);
    close(camera);
  }
  parse(client, text.c_str(), text.c_str());
  Medium::close(client);
  return 0;
}
