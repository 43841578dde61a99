"""Free ports on 127.0.0.1 for the filter's tests and benchmarks."""
import socket


def free_port():
    """A TCP port nobody listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def free_even_port():
    """An even UDP port with its odd neighbour below 65535: an RTP/RTCP pair."""
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        if port % 2 == 0 and port < 65534:
            return port
