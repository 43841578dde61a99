"""The `httpNotification` stand-in's sending part (Debian's python3).

httpNotification -t SECONDS -a USER -u URL [-f FILE] -m MESSAGE
POSTs the message (and the file, as multipart/form-data) to the URL with
Basic authorization when USER is not empty; the password is read from
descriptor 3.  https URLs trust the certificates of SSL_CERT_FILE.  Exit
status 0 on a 2xx answer, 1 otherwise.
"""
import base64
import os
import ssl
import sys
import urllib.request


def main():
    args = sys.argv[1:]
    o = {}
    for i in range(0, len(args) - 1, 2):
        o[args[i]] = args[i + 1]
    try:
        with os.fdopen(3, "r") as secret:
            password = secret.read()
    except OSError:
        password = ""
    headers = {}
    if o.get("-a"):
        token = base64.b64encode(("%s:%s" % (o["-a"], password)).encode()).decode()
        headers["Authorization"] = "Basic " + token
    message = o.get("-m", "").encode()
    if o.get("-f"):
        boundary = "----standin-boundary-7f3a"
        with open(o["-f"], "rb") as f:
            content = f.read()
        body = (b"--" + boundary.encode() + b"\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\n" +
                message + b"\r\n--" + boundary.encode() +
                b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                os.path.basename(o["-f"]).encode() + b"\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                content + b"\r\n--" + boundary.encode() + b"--\r\n")
        headers["Content-Type"] = "multipart/form-data; boundary=" + boundary
    else:
        body = message
        headers["Content-Type"] = "text/plain"
    req = urllib.request.Request(o.get("-u", ""), data=body, headers=headers, method="POST")
    ctx = ssl.create_default_context(cafile=os.environ.get("SSL_CERT_FILE"))
    try:
        with urllib.request.urlopen(req, timeout=int(o.get("-t", "10")), context=ctx) as r:
            return 0 if 200 <= r.status < 300 else 1
    except (OSError, ValueError) as e:
        print("httpNotification: " + str(e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
