"""The engine's HTTP interface: routes, the host, origin and session checks, request bodies and
answers."""

import json
import os
import re
import socket
import socketserver
import time
import traceback
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from . import diagnostics
from .errors import RequestError
from .request_fields import decode_base64, vectorize_fields

VERSION = "0.1.1"
PRODUCT = "orbel-sigmo"
DESKTOP_PROTOCOL = 1

SESSION_HEADER = "X-Sigmo-Gui-Session"
ALLOWED_ORIGIN = re.compile(r"https?://wendra\.localhost(:[0-9]{1,5})?")

# Request limits. Read at call time, so tests may lower them.
MAX_VECTORIZE_BODY = 32 * 1024 * 1024
MAX_HEARTBEAT_BODY = 64 * 1024
BODY_DEADLINE = 30.0
SOCKET_TIMEOUT = 30.0

# path -> (method, handler name)
ROUTES = {
    "/health": ("GET", "answer_health"),
    "/v1/status": ("GET", "answer_status"),
    "/v1/ui/heartbeat": ("POST", "answer_heartbeat"),
    "/v1/jobs/latest": ("GET", "answer_latest"),
    "/v1/vectorize": ("POST", "answer_vectorize"),
}


class RequestHandler(BaseHTTPRequestHandler):
    """One connection, one request, on its own server thread; shares only `server.state`."""

    protocol_version = "HTTP/1.1"
    server_version = f"sigmo-engine/{VERSION}"
    sys_version = ""
    cors_origin = None
    answered = False
    unread_body = None

    def setup(self):
        self.timeout = SOCKET_TIMEOUT
        super().setup()

    def handle_request(self):
        self.close_connection = True
        self.unread_body = self.declared_length_or_none()
        try:
            self.dispatch()
        except RequestError as error:
            self.send_json(error.status, {"error": error.message}, error.headers)
        except ConnectionError as error:
            diagnostics.log(f"connection lost on {self.command} {self.path}: {error}")
        except Exception:  # noqa: BLE001 - the server goes on after any fault of one request
            trace = traceback.format_exc().rstrip()
            diagnostics.log(f"internal error on {self.command} {self.path}\n{trace}")
            if not self.answered:
                try:
                    self.send_json(500, {"error": "internal error"})
                except OSError:
                    pass
        self.discard_unread_body()

    def __getattr__(self, name):
        # Every method reaches the dispatcher, which answers 404 or 405 as for any other.
        if name.startswith("do_"):
            return self.handle_request
        raise AttributeError(name)

    def dispatch(self):
        state = self.server.state
        path = urlsplit(self.path).path
        origin = self.headers.get("Origin")
        session = state.session_state(self.headers.get(SESSION_HEADER))
        state.log_request(self.command, self.path, origin, session)
        if not self.host_allowed():
            raise RequestError(403, "host not allowed")
        if origin is not None:
            if not ALLOWED_ORIGIN.fullmatch(origin):
                raise RequestError(403, "origin not allowed")
            self.cors_origin = origin
        if self.command == "OPTIONS":
            self.answer_preflight()
            return
        route = ROUTES.get(path)
        if route is None:
            raise RequestError(404, "not found")
        method, handler = route
        if self.command != method:
            raise RequestError(405, "method not allowed", {"Allow": f"{method}, OPTIONS"})
        if path != "/health" and session != "right":
            raise RequestError(401, "missing or invalid session token")
        getattr(self, handler)()

    def host_allowed(self):
        hosts = self.headers.get_all("Host") or []
        if len(hosts) != 1:
            return False
        port = self.server.server_address[1]
        return hosts[0].strip().lower() in (f"127.0.0.1:{port}", f"localhost:{port}",
                                            f"[::1]:{port}")

    # --- endpoints

    def answer_health(self):
        self.send_json(
            200, {"product": PRODUCT, "desktop_protocol": DESKTOP_PROTOCOL, "version": VERSION}
        )

    def answer_status(self):
        self.send_json(200, {"ok": True})

    def answer_heartbeat(self):
        length = self.check_body_headers(MAX_HEARTBEAT_BODY)
        self.parse_json_object(self.read_body(length))
        self.send_json(200, {"ok": True})

    def answer_latest(self):
        after = parse_qs(urlsplit(self.path).query, keep_blank_values=True).get("after", [""])[0]
        job_json = self.server.state.latest_job_json(after)
        self.send_body(200, b'{"job": ' + job_json + b"}")

    def answer_vectorize(self):
        state = self.server.state
        length = self.check_body_headers(MAX_VECTORIZE_BODY)
        # Taken before the body is read: one upload in memory at a time.
        if not state.conversion_lock.acquire(blocking=False):
            raise RequestError(429, "a conversion is already running")
        try:
            request = self.parse_json_object(self.read_body(length))
            png_base64, filename = vectorize_fields(request)
            conversion = state.converter(decode_base64(png_base64))
            job_json = state.store_job(conversion, filename, png_base64)
        finally:
            state.conversion_lock.release()
        self.send_body(200, job_json)

    def answer_preflight(self):
        headers = {}
        if self.cors_origin and self.headers.get("Access-Control-Request-Method") is not None:
            headers = {
                "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
                "Access-Control-Allow-Headers": f"Accept, Content-Type, {SESSION_HEADER}",
                "Access-Control-Max-Age": "600",
            }
            private = self.headers.get("Access-Control-Request-Private-Network", "")
            if private.strip().lower() == "true":
                headers["Access-Control-Allow-Private-Network"] = "true"
        self.send_body(204, None, headers)

    # --- request bodies

    def declared_length_or_none(self):
        if "Transfer-Encoding" in self.headers:
            return None
        values = self.headers.get_all("Content-Length") or []
        if len(values) != 1 or not re.fullmatch(r"[0-9]+", values[0].strip()):
            return None
        return int(values[0])

    def check_body_headers(self, limit):
        """Everything the headers can settle, before a byte of the body is read."""
        if "Content-Length" not in self.headers or "Transfer-Encoding" in self.headers:
            raise RequestError(411, "Content-Length required")
        length = self.unread_body
        if length is None:
            raise RequestError(400, "invalid Content-Length")
        if length > limit:
            raise RequestError(413, f"request body too large (limit {limit} bytes)")
        media_type = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if media_type != "application/json":
            raise RequestError(415, "Content-Type must be application/json")
        return length

    def read_body(self, length):
        """Exactly `length` bytes, all within BODY_DEADLINE."""
        deadline = time.monotonic() + BODY_DEADLINE
        chunks = []
        remaining = length
        try:
            while remaining:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError
                self.connection.settimeout(left)
                chunk = self.rfile.read1(min(remaining, 1 << 20))
                if not chunk:
                    raise ConnectionError("closed early")
                chunks.append(chunk)
                remaining -= len(chunk)
        except OSError as error:
            self.unread_body = None
            raise RequestError(400, "incomplete request body") from error
        self.unread_body = 0
        return b"".join(chunks)

    def discard_unread_body(self):
        """Read what the client still sends after an early answer: closing a socket with unread
        data resets the connection, and the client may lose the answer."""
        remaining = self.unread_body
        self.unread_body = None
        if not remaining:
            return
        # Bounded by time alone: an over-limit body is read and dropped, never kept. The answer
        # is complete, so the client is told at once, before the reading.
        deadline = time.monotonic() + 5.0
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_WR)
            while remaining > 0 and time.monotonic() < deadline:
                self.connection.settimeout(max(deadline - time.monotonic(), 0.01))
                chunk = self.rfile.read1(min(remaining, 1 << 20))
                if not chunk:
                    return
                remaining -= len(chunk)
        except OSError:
            pass

    @staticmethod
    def parse_json_object(body):
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            raise RequestError(400, "request body is not valid JSON") from error
        if not isinstance(value, dict):
            raise RequestError(400, "request body must be a JSON object")
        return value

    # --- answers

    def send_json(self, status, value, headers=None):
        self.send_body(status, json.dumps(value).encode("ascii"), headers)

    def send_body(self, status, body, headers=None):
        self.send_response(status)
        if body is not None:
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Connection", "close")
        if self.cors_origin:
            self.send_header("Access-Control-Allow-Origin", self.cors_origin)
            self.send_header("Vary", "Origin")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.answered = True
        if body and self.command != "HEAD":
            self.wfile.write(body)
        if status >= 400:
            detail = body.decode("ascii", "replace") if body else ""
            diagnostics.log(f"{status} {self.command} {getattr(self, 'path', '')} {detail}")

    def version_string(self):
        return self.server_version

    def send_error(self, code, message=None, explain=None):
        # Malformed requests the base class refuses before dispatch get our JSON form too.
        self.close_connection = True
        text = message or HTTPStatus(code).phrase
        self.send_json(code, {"error": text})

    def log_request(self, code="-", size="-"):
        pass  # failed requests are logged by send_body

    def log_message(self, format, *args):  # noqa: A002 - the base class's signature
        diagnostics.log(format % args)


class EngineServer(ThreadingHTTPServer):
    """The listener; each request runs on a daemon thread of its own."""

    daemon_threads = True
    request_queue_size = 32
    # Linux's address reuse still refuses a port someone listens on; Windows' would not.
    allow_reuse_address = os.name != "nt"

    def __init__(self, port):
        self.state = None
        super().__init__(("127.0.0.1", port), RequestHandler)

    def server_bind(self):
        if os.name == "nt" and hasattr(socket, "SO_EXCLUSIVEADDRUSE"):
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
        # TCPServer's bind: HTTPServer's would also look the name up in DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]
