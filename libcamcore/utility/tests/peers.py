"""Real servers on loopback for the delivery tests (Debian's python3).

peers.py ftp HOME USER PASSWORD PORTFILE
    An FTP server (pyftpdlib) on 127.0.0.1 with one account whose home is
    HOME (writable).  The chosen port is written to PORTFILE once it listens;
    the server runs until it is ended.
"""
import os
import sys


def ftp(home, user, password, portfile):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.basicConfig(level=logging.ERROR)
    auth = DummyAuthorizer()
    auth.add_user(user, password, home, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = auth
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    with open(portfile + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "ftp":
        ftp(*sys.argv[2:6])
    else:
        sys.exit("unknown peer " + sys.argv[1])
