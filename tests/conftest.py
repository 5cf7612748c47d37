import shutil
import ssl
import subprocess
import textwrap

import pytest


def wrong_kind_message(param, expected, value):
    """The exact message of an argument of a refused kind."""
    return (
        f"Argument '{param}' has incorrect type "
        f"(expected {expected}, got {type(value).__name__})"
    )


@pytest.fixture(scope="session")
def wrong_kind():
    return wrong_kind_message


def drip_response(handler, phase, stop, filler=b" "):
    """A server that never finishes answering: it stalls inside the headers
    ("headers") or promises a long body ("body") and sends one byte every
    20 ms until `stop` (a threading.Event) is set or the client gives up."""
    try:
        if phase == "headers":
            handler.wfile.write(b"HTTP/1.0 200 OK\r\nX-Slow: ")
        else:
            handler.send_response(200)
            handler.send_header("Content-Length", "1000000")
            handler.end_headers()
        while not stop.wait(0.02):
            handler.wfile.write(filler)
    except OSError:
        pass  # the client gave up


@pytest.fixture(scope="session")
def dripping_response():
    return drip_response


@pytest.fixture(scope="session")
def certificate(tmp_path_factory):
    """A self-signed certificate for 127.0.0.1: (its file, a server context holding it)."""
    if not shutil.which("openssl"):
        pytest.skip("openssl is needed to make a certificate")
    folder = tmp_path_factory.mktemp("tls")
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                    "-out", str(cert), "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return cert, context


def build_preload_library(tmp_path_factory, name, source):
    """A shared library built from C `source`, for a child's LD_PRELOAD; skips without a C compiler."""
    if not shutil.which("cc"):
        pytest.skip("a C compiler is needed for the library")
    folder = tmp_path_factory.mktemp(name)
    code = folder / f"{name}.c"
    code.write_text(textwrap.dedent(source))
    library = folder / f"{name}.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(code)], check=True)
    return library


@pytest.fixture(scope="session")
def preload_library():
    return build_preload_library
