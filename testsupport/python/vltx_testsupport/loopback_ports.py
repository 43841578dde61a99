"""Ports on 127.0.0.1 for the tests and benchmarks: free ones, whether one is
listened on, and the datagrams the kernel dropped."""
import socket


def free_port():
    """A TCP port nobody listens on."""
    return free_ports(1)[0]


def free_ports(count):
    """Distinct TCP ports nobody listens on. Each is held until all are
    chosen: a port closed and bound again may be handed out twice in a row."""
    held = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            held.append(s)
        return tuple(s.getsockname()[1] for s in held)
    finally:
        for s in held:
            s.close()


def listening(port):
    """Whether something listens on 127.0.0.1:port, read from /proc so that no
    probe connection takes the place of a server's one client."""
    want = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[1].endswith(want) and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


def free_even_port():
    """An even UDP port with its odd neighbour below 65535: an RTP/RTCP pair."""
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        if port % 2 == 0 and port < 65534:
            return port


def udp_receive_drops():
    """The datagrams the kernel has dropped so far because a receiver's buffer
    was full (RcvbufErrors, for every socket of the machine's network
    namespace): on a loaded machine a receiver that lags loses datagrams there,
    and a test over UDP may excuse no more losses than this count grew by."""
    with open("/proc/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Udp:")]
    return int(rows[1][rows[0].index("RcvbufErrors")])
