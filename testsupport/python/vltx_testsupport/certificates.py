"""Test certificates for the TLS peers on loopback, trusted only where a test
puts them (trust_test_certificate in the build's wine prefix)."""
import os
import subprocess


def make_certificate(folder, name="talk", san="DNS:127.0.0.1,IP:127.0.0.1", subject="/CN=veltrix talk-back test"):
    """A self-signed certificate for 127.0.0.1 made with openssl in folder:
    the paths of its key, its PEM and its DER forms."""
    key, pem, der = (os.path.join(folder, name + ext) for ext in (".key", ".pem", ".der"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                    "-days", "2", "-subj", subject, "-addext", "subjectAltName=" + san],
                   check=True, capture_output=True, timeout=60)
    subprocess.run(["openssl", "x509", "-in", pem, "-outform", "der", "-out", der], check=True, timeout=60)
    return key, pem, der
