/*
 * Moves bytes over one non-blocking socket, directly or through an OpenSSL server session, behind
 * the same calls. Given a context, the constructor attaches a session whose handshake then
 * advances inside receive and sendAll. receive reports an empty socket to its caller, while
 * sendAll waits for the socket and retries. Once closed, the descriptor is -1, which makes receive
 * fail and stops sendAll.
 */
#include "talkback_conn.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talkback {

namespace {

// Bounds each single wait, not a whole sendAll: the time starts afresh whenever the socket blocks
// again.
constexpr int kSendWaitMs = 2000;

// Waits for the socket to be ready for what TLS or the kernel asked.
bool waitFor(int fd, short events)
{
    struct pollfd p = {fd, events, 0};
    return poll(&p, 1, kSendWaitMs) > 0;
}

}  // namespace

Conn::Conn(int fd, SSL_CTX *tls) : fd_(fd)
{
    if (!tls)
        return;
    ssl_ = SSL_new(tls);
    if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) {
        // A failed setup gives up the socket too; left open without a session, it would be used as
        // a plain connection.
        close();
        return;
    }
    SSL_set_accept_state(ssl_);
}

Conn &Conn::operator=(Conn &&other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        ssl_ = other.ssl_;
        // Emptied so that other's destructor does not close the descriptor or free the session now
        // held here.
        other.fd_ = -1;
        other.ssl_ = nullptr;
    }
    return *this;
}

void Conn::close()
{
    if (ssl_) {
        SSL_free(ssl_);  // no close_notify: the connection ends either way
        ssl_ = nullptr;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

ssize_t Conn::receive(void *buf, size_t len)
{
    if (fd_ < 0)
        return -2;
    if (!ssl_) {
        const ssize_t n = recv(fd_, buf, len, 0);
        if (n >= 0)
            return n;
        return errno == EAGAIN || errno == EINTR ? -1 : -2;
    }
    // SSL_get_error also looks at the thread's error queue, where a stale entry could turn a mere
    // would-block into a failure.
    ERR_clear_error();
    const int n = SSL_read(ssl_, buf, static_cast<int>(len));
    if (n > 0)
        return n;
    switch (SSL_get_error(ssl_, n)) {
    case SSL_ERROR_WANT_READ: return -1;
    case SSL_ERROR_WANT_WRITE:
        // A handshake message that did not fit: wait for room, then read on.
        return waitFor(fd_, POLLOUT) ? -1 : -2;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: return -2;
    }
}

bool Conn::sendAll(const std::string &text)
{
    size_t sent = 0;
    while (sent < text.size() && fd_ >= 0) {
        if (!ssl_) {
            const ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else if (!(n < 0 && (errno == EINTR || (errno == EAGAIN && waitFor(fd_, POLLOUT)))))
                return false;
            continue;
        }
        ERR_clear_error();
        const int n = SSL_write(ssl_, text.data() + sent, static_cast<int>(text.size() - sent));
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // Either direction can block, since a handshake may have to read first. The next round
        // repeats the write from the same offset.
        const int e = SSL_get_error(ssl_, n);
        if (!((e == SSL_ERROR_WANT_WRITE && waitFor(fd_, POLLOUT)) ||
              (e == SSL_ERROR_WANT_READ && waitFor(fd_, POLLIN))))
            return false;
    }
    return sent == text.size();
}

SSL_CTX *serverContext(const std::string &certificate, const std::string &key)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    // Stops at the first step that fails; the last one confirms that the key belongs to the
    // certificate.
    if (ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
        SSL_CTX_use_certificate_chain_file(ctx, certificate.c_str()) == 1 &&
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 && SSL_CTX_check_private_key(ctx) == 1) {
        // Writes of part of a buffer go on where they stopped, from a copy.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        return ctx;
    }
    fprintf(stderr, "talkback_receiver: the certificate or key cannot be used\n");
    ERR_print_errors_fp(stderr);
    SSL_CTX_free(ctx);
    return nullptr;
}

}  // namespace talkback
