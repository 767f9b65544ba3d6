"""Shared pieces of the local engine suites: the installed engine's package on the module path, PNG
fixtures, an HTTP client and an engine served in the test process on a free port."""

import base64
import http.client
import io
import json
import os
import socket
import struct
import sys
import tempfile
import threading
import unittest
import zlib
from unittest import mock

from PIL import Image

PYTHON = "/usr/bin/python3"


def bin_dir():
    """The installation under test: ctest sets SIGMO_BIN_DIR; by hand, the default build tree."""
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "..", "build", "bin")
    return os.path.abspath(os.environ.get("SIGMO_BIN_DIR") or default)


def installed_script():
    return os.path.join(bin_dir(), "binaries", "sigmo_gui_http.py")


# The suites import the installed package's modules, as the script beside it does.
sys.path.insert(0, os.path.dirname(installed_script()))

from sigmo_engine import decoding, diagnostics, http_server, startup  # noqa: E402


# --- PNG fixtures -------------------------------------------------------------------------------

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def chunk(kind, payload):
    crc = zlib.crc32(payload, zlib.crc32(kind))
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", crc)


def pack_samples(samples, depth):
    if depth == 16:
        return struct.pack(f">{len(samples)}H", *samples)
    if depth == 8:
        return bytes(samples)
    per_byte = 8 // depth
    packed = bytearray()
    for start in range(0, len(samples), per_byte):
        byte = 0
        for i, sample in enumerate(samples[start : start + per_byte]):
            byte |= sample << (8 - depth * (i + 1))
        packed.append(byte)
    return bytes(packed)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filter_line(kind, line, previous, bpp):
    encoded = bytearray(len(line))
    for i, value in enumerate(line):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        up_left = previous[i - bpp] if i >= bpp else 0
        predictor = [0, left, up, (left + up) >> 1, paeth(left, up, up_left)][kind]
        encoded[i] = (value - predictor) & 0xFF
    return bytes(encoded)


def image_data(pixels, colour_type, depth, interlace, vary_filters):
    """Filtered scanlines; with vary_filters the rows cycle through all five filters."""
    height, width = len(pixels), len(pixels[0])
    bpp = max(1, CHANNELS[colour_type] * depth // 8)
    raw = bytearray()
    row_number = 0
    for x0, y0, dx, dy in ADAM7 if interlace else [(0, 0, 1, 1)]:
        rows = [[pixels[y][x] for x in range(x0, width, dx)] for y in range(y0, height, dy)]
        if not rows or not rows[0]:
            continue
        previous = None
        for row in rows:
            line = pack_samples([s for pixel in row for s in pixel], depth)
            previous = previous or bytes(len(line))
            kind = row_number % 5 if vary_filters else 0
            raw.append(kind)
            raw += filter_line(kind, line, previous, bpp)
            previous = line
            row_number += 1
    return bytes(raw)


def make_png(pixels, colour_type, depth, *, palette=None, trns=None, interlace=False,
             vary_filters=False):
    """A PNG from rows of sample tuples (a palette index is a 1-tuple), written by hand, so
    16-bit, low bit depths and Adam7 are all in reach."""
    height, width = len(pixels), len(pixels[0])
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, int(interlace))
    png = SIGNATURE + chunk(b"IHDR", header)
    if palette:
        png += chunk(b"PLTE", b"".join(bytes(colour) for colour in palette))
    if trns is not None:
        png += chunk(b"tRNS", trns)
    data = image_data(pixels, colour_type, depth, interlace, vary_filters)
    return png + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


def pillow_png(mode, size, data):
    buffer = io.BytesIO()
    Image.frombytes(mode, size, data).save(buffer, "PNG")
    return buffer.getvalue()


def rgba_png(rows):
    """A PNG (Pillow, RGBA) from rows of (r, g, b, a) tuples."""
    size = (len(rows[0]), len(rows))
    return pillow_png("RGBA", size, bytes(s for row in rows for pixel in row for s in pixel))


def header_only_png(width, height, depth=8, colour_type=6):
    return SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type,
                                                  0, 0, 0))


def decoded_pixels(png):
    return decoding.decode_png(png, decoding.read_png_header(png))


# --- HTTP -----------------------------------------------------------------------------------------


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def call(port, method, path, body=None, headers=None, timeout=30):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return Reply(response.status, response.headers, response.read())
    finally:
        connection.close()


def raw_exchange(port, data, close_write=False, timeout=10):
    """Send bytes as they are and read one answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        if close_write:
            sock.shutdown(socket.SHUT_WR)
        response = http.client.HTTPResponse(sock)
        response.begin()
        return Reply(response.status, response.headers, response.read())


def vectorize_body(png, filename="image.png"):
    return json.dumps({"png_base64": base64.b64encode(png).decode(), "filename": filename})


class EngineCase(unittest.TestCase):
    """An engine served on a free port in this process, with a temporary session home. Its
    diagnostic lines are collected in `self.log_lines` instead of reaching standard error."""

    request_log = False

    def setUp(self):
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        self.home = home.name
        self.log_lines = []
        patcher = mock.patch.object(diagnostics, "log", self.log_lines.append)
        patcher.start()
        self.addCleanup(patcher.stop)
        self.log_path = os.path.join(self.home, "requests.jsonl") if self.request_log else None
        self.server = startup.open_engine(0, os.path.join(self.home, "session"), self.log_path)
        self.port = self.server.server_port
        self.token = self.server.state.token
        serving = threading.Thread(target=self.server.serve_forever, args=(0.02,), daemon=True)
        serving.start()

        def stop():
            self.server.shutdown()
            self.server.server_close()
            serving.join()

        self.addCleanup(stop)

    def call(self, method, path, body=None, headers=None, session=True):
        all_headers = {"Content-Type": "application/json"} if body is not None else {}
        if session:
            all_headers[http_server.SESSION_HEADER] = self.token
        all_headers.update(headers or {})
        return call(self.port, method, path, body, all_headers)

    def vectorize(self, png, filename="image.png", headers=None):
        return self.call("POST", "/v1/vectorize", vectorize_body(png, filename), headers)
