"""The `email` stand-in's sending part (Debian's python3, smtplib).

email [-b] [-a FILE] -f FROM [-n NAME] [-s SUBJECT] -r HOST -p PORT -x SECONDS
      [-m PLAIN|LOGIN [-tls] -u USER] TO [-cc CC]
The password is read from descriptor 3 when -m is given; the body from
standard input unless -b.  STARTTLS (-tls) trusts the certificates of
SSL_CERT_FILE.  Exit status 0 when the server took the mail, 1 otherwise.
"""
import os
import smtplib
import ssl
import sys
from email.message import EmailMessage


def parse(args):
    opts = {"cc": "", "to": "", "body": True}
    valued = {"-a": "attach", "-f": "from", "-n": "name", "-s": "subject", "-r": "host",
              "-p": "port", "-x": "timeout", "-m": "mech", "-u": "user", "-cc": "cc"}
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-b":
            opts["body"] = False
        elif a == "-tls":
            opts["tls"] = True
        elif a in valued and i + 1 < len(args):
            opts[valued[a]] = args[i + 1]
            i += 1
        elif a.startswith("-"):
            sys.exit("email: unknown option " + a)
        else:
            opts["to"] = a
        i += 1
    return opts


def main():
    o = parse(sys.argv[1:])
    msg = EmailMessage()
    sender = o["from"]
    msg["From"] = "%s <%s>" % (o["name"], sender) if o.get("name") else sender
    to = [a for a in o["to"].split(",") if a]
    cc = [a for a in o["cc"].split(",") if a]
    if to:
        msg["To"] = ", ".join(to)
    if cc:
        msg["Cc"] = ", ".join(cc)
    if o.get("subject"):
        msg["Subject"] = o["subject"]
    msg.set_content(sys.stdin.read() if o["body"] else "")
    if o.get("attach"):
        with open(o["attach"], "rb") as f:
            msg.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                               filename=os.path.basename(o["attach"]))
    try:
        s = smtplib.SMTP(o["host"], int(o["port"]), timeout=int(o.get("timeout", "15")))
        s.ehlo()
        if o.get("tls"):
            s.starttls(context=ssl.create_default_context(cafile=os.environ.get("SSL_CERT_FILE")))
            s.ehlo()
        if o.get("mech"):
            with os.fdopen(3, "r") as secret:
                s.user, s.password = o["user"], secret.read()
            s.auth(o["mech"], s.auth_plain if o["mech"] == "PLAIN" else s.auth_login, initial_response_ok=True)
        s.send_message(msg, from_addr=sender, to_addrs=to + cc)
        s.quit()
    except (OSError, smtplib.SMTPException) as e:
        print("email: " + str(e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
