"""Real servers on loopback for the delivery tests (Debian's python3).

peers.py ftp HOME USER PASSWORD PORTFILE
    An FTP server (pyftpdlib) on 127.0.0.1 with one account whose home is
    HOME (writable).  The chosen port is written to PORTFILE once it listens;
    the server runs until it is ended.
"""
import os
import sys


def command(kind, *args):
    """The argument vector that runs one of the peers with Debian's python3
    (its pyftpdlib, aiosmtpd)."""
    return ["/usr/bin/python3", os.path.abspath(__file__), kind] + [str(a) for a in args]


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
    announce(portfile, server.socket.getsockname()[1])
    server.serve_forever()


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def announce(portfile, port):
    with open(portfile + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(portfile + ".tmp", portfile)


def record(outdir, entry):
    import json
    n = len([f for f in os.listdir(outdir) if f.endswith(".json")])
    path = os.path.join(outdir, "%03d.json" % n)
    with open(path + ".tmp", "w") as f:
        json.dump(entry, f)
    os.rename(path + ".tmp", path)


def smtp(outdir, user, password, portfile, cert, key):
    import signal
    import ssl
    import time
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        session.standin_mechanism = mechanism
        return AuthResult(success=ok)

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            import email
            msg = email.message_from_bytes(envelope.content)
            for part in msg.walk():
                if part.get_filename():
                    with open(os.path.join(outdir, part.get_filename()), "wb") as f:
                        f.write(part.get_payload(decode=True))
            record(outdir, {"from": envelope.mail_from, "rcpt": envelope.rcpt_tos,
                            "data": envelope.content.decode("utf-8", "replace"),
                            "mechanism": getattr(session, "standin_mechanism", None)
                            if session.authenticated else None,
                            "tls": session.ssl is not None})
            return "250 OK"

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    port = free_port()
    c = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=ctx,
                   authenticator=authenticator, auth_require_tls=False)
    c.start()
    announce(portfile, port)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    while True:
        time.sleep(3600)


def http(outdir, user, password, portfile, cert=None, key=None):
    import base64
    import ssl
    from http.server import BaseHTTPRequestHandler, HTTPServer

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            want = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            ok = not user or self.headers.get("Authorization") == want
            n = len([f for f in os.listdir(outdir) if f.endswith(".json")])
            with open(os.path.join(outdir, "%03d.body" % n), "wb") as f:
                f.write(body)
            record(outdir, {"path": self.path, "authorized": ok,
                            "type": self.headers.get("Content-Type", "")})
            self.send_response(200 if ok else 401)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = HTTPServer(("127.0.0.1", 0), Handler)
    if cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    announce(portfile, server.server_address[1])
    server.serve_forever()


SMB_CONF = """[global]
  workgroup = HOME
  server role = standalone server
  passdb backend = tdbsam:{d}/priv/passdb.tdb
  private dir = {d}/priv
  binddns dir = {d}/priv
  lock directory = {d}/lock
  state directory = {d}/state
  cache directory = {d}/cache
  pid directory = {d}/pid
  ncalrpc dir = {d}/run
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  log file = {d}/log.%m
  map to guest = Bad User
  username map = {d}/users.map
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[alarms]
  path = {d}/share
  read only = no
  valid users = root
[guest]
  path = {d}/guest
  read only = no
  guest ok = yes
  force user = root
"""


def smb(d, user, password, portfile):
    import signal
    import socket
    import subprocess
    import time
    for sub in ("share", "guest", "priv", "lock", "state", "cache", "pid", "run"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    conf = os.path.join(d, "smb.conf")
    with open(conf, "w") as f:
        f.write(SMB_CONF.format(d=d))
    with open(os.path.join(d, "users.map"), "w") as f:
        f.write("root = %s\n" % user)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["pdbedit", "-s", conf, "-a", "-u", "root", "-t"], input="%s\n%s\n" % (password, password),
                   text=True, check=True, stdout=subprocess.DEVNULL)
    # smbd signals its whole process group when it ends: a session of its own
    # keeps that away from the test and whatever started it.
    server = subprocess.Popen(["smbd", "--foreground", "--no-process-group", "-s", conf, "--debug-stdout",
                               "-d", "0"], start_new_session=True)
    # The handler only passes the signal on: the wait below returns then.
    signal.signal(signal.SIGTERM, lambda *a: server.terminate())
    # Announced once smbd takes connections (a limit far above its start-up,
    # also on a loaded machine); never before.
    deadline = time.monotonic() + 120
    while True:
        if server.poll() is not None:
            sys.exit("smbd ended at its start")
        try:
            socket.create_connection(("127.0.0.1", 445), timeout=1).close()
            break
        except OSError:
            if time.monotonic() > deadline:
                server.terminate()
                sys.exit("smbd took no connection")
            time.sleep(0.1)
    announce(portfile, 445)
    server.wait()


if __name__ == "__main__":
    if sys.argv[1] == "ftp":
        ftp(*sys.argv[2:6])
    elif sys.argv[1] == "smtp":
        smtp(*sys.argv[2:8])
    elif sys.argv[1] == "smb":
        smb(*sys.argv[2:6])
    elif sys.argv[1] == "http":
        http(*sys.argv[2:])
    else:
        sys.exit("unknown peer " + sys.argv[1])
