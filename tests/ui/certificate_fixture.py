"""A throw-away certificate authority and a server certificate it signed, for the UI tests'
TLS servers (the message server, the release server). Both are valid for two days."""

import os

from harness import run

_EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def make_test_certificates(folder, ca_name, server_name, alt_names):
    """Writes ca.pem, ca.key, server.pem and server.key into `folder`. `alt_names` is the
    certificate's subjectAltName, for example "DNS:localhost,IP:127.0.0.1"."""
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write(f"subjectAltName={alt_names}\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    for command in (
            ["req", "-x509", *_EC, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", f"/CN={ca_name}"],
            ["req", *_EC, "-keyout", "server.key", "-out", "server.csr", "-subj",
             f"/CN={server_name}"],
            ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]):
        run(["openssl", *command], cwd=folder)
