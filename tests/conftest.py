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
