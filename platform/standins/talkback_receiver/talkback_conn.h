// A TCP connection of the talk-back receiver, plain or under TLS, on a
// non-blocking socket.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <sys/types.h>

namespace talkback {

class Conn {
public:
    Conn() = default;
    // Takes the socket; with a context, the connection is the server side of
    // a TLS session whose handshake runs with the first reads.
    Conn(int fd, SSL_CTX *tls);
    Conn(Conn &&other) noexcept { *this = std::move(other); }
    Conn &operator=(Conn &&other) noexcept;
    ~Conn() { close(); }

    int fd() const { return fd_; }
    bool tls() const { return ssl_ != nullptr; }
    // Bytes read (> 0), 0 when the peer has closed, -1 when nothing is there
    // now (poll for reading), -2 on failure.
    ssize_t receive(void *buf, size_t len);
    // The whole text, waiting a little for room; false when it could not go.
    bool sendAll(const std::string &text);
    void close();

private:
    int fd_ = -1;
    SSL *ssl_ = nullptr;
};

// A server context from a PEM certificate chain and key; nullptr (with the
// reason on stderr) when they cannot be used.
SSL_CTX *serverContext(const std::string &certificate, const std::string &key);

}  // namespace talkback
