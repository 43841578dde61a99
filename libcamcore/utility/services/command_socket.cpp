// One text command over a UNIX-domain stream socket, and its answer.
#include "cam_services.h"

#include "cam_path.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t kReplySize = 256;

}  // namespace

extern "C" int __domain_socket_init(const char *socketPath)
{
    if (!socketPath || !*socketPath)
        return -1;
    std::string path = camPath(socketPath);
    struct sockaddr_un addr = {};
    // The path must fit the address with room for its NUL; a longer one
    // would run past sun_path.
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "__domain_socket_init: path too long: %s\n", socketPath);
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("__domain_socket_init: socket error");
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path.size());
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), len) < 0) {
        perror("__domain_socket_init: connect error");
        close(fd);
        return -1;
    }
    return fd;
}

extern "C" int event_send_cmd(const char *socketPath, const char *command, char *reply)
{
    if (!command || !*command || !reply)
        return -1;
    int fd = __domain_socket_init(socketPath);
    if (fd < 0)
        return -1;
    size_t len = strlen(command);
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE here, not a signal that
    // ends the calling daemon.
    ssize_t sent = send(fd, command, len, MSG_NOSIGNAL);
    memset(reply, 0, kReplySize);
    if (sent != static_cast<ssize_t>(len)) {
        close(fd);
        return -1;
    }
    // A longer answer is cut to what the reply holds before its NUL: the
    // peer has run the command, so the call still succeeds.
    ssize_t n;
    do
        n = recv(fd, reply, kReplySize - 1, 0);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) {
        memset(reply, 0, kReplySize);
        return -1;
    }
    return 0;
}
