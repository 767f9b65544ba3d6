"""The HTTP interface, served in the test process on a free port."""

import base64
import json
import re
import threading
import time
import unittest
from datetime import datetime
from unittest import mock

from engine_harness import (EngineCase, call, chunk, header_only_png, make_png,
                            raw_exchange, rgba_png, vectorize_body)
from sigmo_engine import conversion, http_server, rectangles, verdict

TINY_PNG = rgba_png([[(200, 10, 10, 255), (0, 0, 0, 0)], [(1, 2, 3, 128), (4, 5, 6, 255)]])
PALETTE = [(255, 0, 0), (0, 0, 255), (10, 200, 30)]
JOB_ID = re.compile(r"[0-9a-f]{8}-[0-9]{6}")


class EndpointTest(EngineCase):
    def assert_json_headers(self, reply):
        self.assertEqual(reply.headers["Content-Type"], "application/json; charset=utf-8")
        self.assertEqual(reply.headers["Cache-Control"], "no-store")
        self.assertEqual(reply.headers["X-Content-Type-Options"], "nosniff")
        self.assertEqual(reply.headers["Connection"], "close")
        self.assertEqual(int(reply.headers["Content-Length"]), len(reply.body))

    def test_endpoint_table(self):
        health = {"product": "orbel-sigmo", "desktop_protocol": 1, "version": http_server.VERSION}
        rows = [
            ("GET", "/health", None, False, health),
            ("GET", "/v1/status", None, True, {"ok": True}),
            ("POST", "/v1/ui/heartbeat", "{}", True, {"ok": True}),
            ("GET", "/v1/jobs/latest", None, True, {"job": None}),
            ("GET", "/v1/jobs/latest?after=", None, True, {"job": None}),
        ]
        for method, path, body, session, answer in rows:
            with self.subTest(path=path):
                reply = self.call(method, path, body, session=session)
                self.assertEqual((reply.status, reply.json()), (200, answer))
                self.assert_json_headers(reply)
        self.assertIn(b'"desktop_protocol": 1,', self.call("GET", "/health", session=False).body)

    def test_vectorize_answers_the_job_and_latest_follows_the_newest(self):
        reply = self.vectorize(TINY_PNG, "Logo.PNG")
        self.assertEqual(reply.status, 200)
        self.assert_json_headers(reply)
        job = reply.json()
        self.assertRegex(job["job_id"], JOB_ID)
        self.assertEqual((job["filename"], job["width"], job["height"]), ("Logo.PNG", 2, 2))
        self.assertIsNotNone(datetime.fromisoformat(job["created_at"].replace("Z", "+00:00")))
        self.assertTrue(job["exact_match"]["passed"])
        self.assertEqual(job["source_data_url"],
                         "data:image/png;base64," + base64.b64encode(TINY_PNG).decode())
        svg_url, pdf_url = job["artifacts"]["svg_data_url"], job["artifacts"]["pdf_data_url"]
        self.assertTrue(base64.b64decode(svg_url.split(",", 1)[1]).startswith(b"<svg"))
        self.assertTrue(svg_url.startswith("data:image/svg+xml;base64,"))
        self.assertTrue(pdf_url.startswith("data:application/pdf;base64,JVBERi0"))  # "%PDF-"

        def latest(after):
            return self.call("GET", "/v1/jobs/latest?after=" + after).json()["job"]

        self.assertEqual(latest(""), job)
        self.assertIsNone(latest(job["job_id"]))
        self.assertEqual(latest("00000000-000001"), job)
        second = self.vectorize(TINY_PNG).json()
        prefix, number = job["job_id"].split("-")
        self.assertEqual(second["job_id"], f"{prefix}-{int(number) + 1:06d}")
        self.assertEqual(latest(job["job_id"]), second)

    def test_unknown_paths_and_other_methods(self):
        rows = [
            ("GET", "/nothing", 404, "not found", None),
            ("GET", "/v1/vectorize", 405, "method not allowed", "POST, OPTIONS"),
            ("POST", "/health", 405, "method not allowed", "GET, OPTIONS"),
            ("DELETE", "/v1/status", 405, "method not allowed", "GET, OPTIONS"),
            ("TRACE", "/health", 405, "method not allowed", "GET, OPTIONS"),
            ("TRACE", "/nothing", 404, "not found", None),
        ]
        for method, path, status, text, allow in rows:
            with self.subTest(method=method, path=path):
                reply = self.call(method, path, "{}" if method == "POST" else None)
                self.assertEqual((reply.status, reply.json()), (status, {"error": text}))
                self.assertEqual(reply.headers["Allow"], allow)
                self.assert_json_headers(reply)

    def test_a_fault_gives_500_and_the_server_goes_on(self):
        self.server.state.converter = mock.Mock(side_effect=RuntimeError("boom"))
        reply = self.vectorize(TINY_PNG)
        self.assertEqual((reply.status, reply.json()), (500, {"error": "internal error"}))
        self.assertTrue(any("RuntimeError: boom" in line for line in self.log_lines))
        self.assertEqual(self.call("GET", "/health").status, 200)
        self.server.state.converter = conversion.convert_png
        self.assertEqual(self.vectorize(TINY_PNG).status, 200)  # the lock was released


class SessionTest(EngineCase):
    request_log = True

    def test_every_path_but_health_needs_the_token(self):
        guarded = [("GET", "/v1/status", None), ("POST", "/v1/ui/heartbeat", "{}"),
                   ("GET", "/v1/jobs/latest?after=", None),
                   ("POST", "/v1/vectorize", vectorize_body(TINY_PNG))]
        for method, path, body in guarded:
            for name, value, status in (("absent", None, 401), ("empty", "", 401),
                                        ("wrong", self.token[:-1] + "x", 401),
                                        ("right", self.token, 200)):
                with self.subTest(path=path, header=name):
                    headers = {} if value is None else {http_server.SESSION_HEADER: value}
                    reply = self.call(method, path, body, headers, session=False)
                    self.assertEqual(reply.status, status)
                    if status == 401:
                        self.assertEqual(reply.json()["error"], "missing or invalid session token")
        self.assertEqual(self.call("GET", "/health", session=False).status, 200)

    def test_an_early_refusal_reaches_a_client_still_sending_a_large_body(self):
        # The engine answers 401 from the headers, then reads the rest, so closing the socket
        # does not reset the connection under the client.
        body = json.dumps({"png_base64": "A" * (8 << 20), "filename": "a.png"})
        reply = self.call("POST", "/v1/vectorize", body, {http_server.SESSION_HEADER: "wrong"},
                          session=False)
        self.assertEqual(reply.status, 401)

    def test_an_over_limit_body_sent_in_full_still_gets_its_answer(self):
        body = json.dumps({"png_base64": "A" * (4 << 20), "filename": "a.png"})
        with mock.patch.object(http_server, "MAX_VECTORIZE_BODY", 1 << 20):
            reply = self.call("POST", "/v1/vectorize", body)
        self.assertEqual(reply.status, 413)

    def test_request_log_names_the_session_state_never_the_token(self):
        self.call("GET", "/health", session=False)
        wrong = {http_server.SESSION_HEADER: "nope", "Origin": "http://wendra.localhost"}
        self.call("GET", "/v1/status", headers=wrong, session=False)
        self.call("POST", "/v1/ui/heartbeat", "{}")
        with open(self.log_path, encoding="utf-8") as file:
            text = file.read()
        self.assertNotIn(self.token, text)
        self.assertEqual([json.loads(line) for line in text.splitlines()], [
            {"method": "GET", "path": "/health", "origin": None, "session": "absent"},
            {"method": "GET", "path": "/v1/status", "origin": "http://wendra.localhost",
             "session": "wrong"},
            {"method": "POST", "path": "/v1/ui/heartbeat", "origin": None, "session": "right"},
        ])


class CorsAndHostTest(EngineCase):
    def test_origin_table(self):
        allowed = ["http://wendra.localhost", "https://wendra.localhost",
                   "http://wendra.localhost:5173", "https://wendra.localhost:8443"]
        foreign = ["http://example.test", "null", "http://wendra.localhost.example.test",
                   "http://sub.wendra.localhost", "ftp://wendra.localhost",
                   "http://wendra.localhost/", "http://127.0.0.1:9860"]
        for origin in allowed + foreign + [None]:
            with self.subTest(origin=origin):
                headers = {"Origin": origin} if origin else {}
                reply = self.call("GET", "/v1/status", headers=headers)
                self.assertNotIn("Access-Control-Allow-Credentials", reply.headers)
                if origin in foreign:
                    self.assertEqual((reply.status, reply.json()),
                                     (403, {"error": "origin not allowed"}))
                    self.assertNotIn("Access-Control-Allow-Origin", reply.headers)
                elif origin:
                    self.assertEqual(reply.status, 200)
                    self.assertEqual(reply.headers["Access-Control-Allow-Origin"], origin)
                    self.assertEqual(reply.headers["Vary"], "Origin")
                else:
                    self.assertEqual(reply.status, 200)
                    self.assertNotIn("Access-Control-Allow-Origin", reply.headers)

    def test_foreign_origin_does_nothing(self):
        self.server.state.converter = mock.Mock()
        reply = self.vectorize(TINY_PNG, headers={"Origin": "http://example.test"})
        self.assertEqual(reply.status, 403)
        self.server.state.converter.assert_not_called()

    def test_preflight(self):
        origin = "http://wendra.localhost"
        asked = {"Origin": origin, "Access-Control-Request-Method": "POST",
                 "Access-Control-Request-Headers": "content-type,x-sigmo-gui-session"}
        reply = self.call("OPTIONS", "/v1/vectorize", headers=asked, session=False)
        self.assertEqual((reply.status, reply.body), (204, b""))
        expected = {
            "Access-Control-Allow-Origin": origin,
            "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
            "Access-Control-Allow-Headers": "Accept, Content-Type, X-Sigmo-Gui-Session",
            "Access-Control-Max-Age": "600",
            "Vary": "Origin",
        }
        self.assertEqual({name: reply.headers[name] for name in expected}, expected)
        self.assertNotIn("Access-Control-Allow-Private-Network", reply.headers)
        self.assertNotIn("Access-Control-Allow-Credentials", reply.headers)
        self.assertNotIn("Content-Length", reply.headers)

        private = dict(asked, **{"Access-Control-Request-Private-Network": "true"})
        reply = self.call("OPTIONS", "/v1/ui/heartbeat", headers=private, session=False)
        self.assertEqual(reply.headers["Access-Control-Allow-Private-Network"], "true")

        foreign = dict(asked, Origin="http://example.test")
        self.assertEqual(self.call("OPTIONS", "/v1/vectorize", headers=foreign).status, 403)

    def test_host_table(self):
        port = self.port
        for host, status in ((f"127.0.0.1:{port}", 200), (f"localhost:{port}", 200),
                             (f"[::1]:{port}", 200), (f"LOCALHOST:{port}", 200),
                             (f"rebound.example.test:{port}", 403), ("127.0.0.1:1", 403),
                             ("127.0.0.1", 403), ("", 403)):
            with self.subTest(host=host):
                reply = self.call("GET", "/health", headers={"Host": host})
                self.assertEqual(reply.status, status)
                if status == 403:
                    self.assertEqual(reply.json(), {"error": "host not allowed"})


class LimitsTest(EngineCase):
    def post_head(self, path, length=None, content_type="application/json", extra=""):
        lines = [f"POST {path} HTTP/1.1", f"Host: 127.0.0.1:{self.port}",
                 f"{http_server.SESSION_HEADER}: {self.token}", f"Content-Type: {content_type}"]
        if length is not None:
            lines.append(f"Content-Length: {length}")
        return ("\r\n".join(lines) + "\r\n" + extra + "\r\n").encode()

    def test_body_framing_table(self):
        mib32, kib64 = 32 * 1024 * 1024, 64 * 1024
        rows = [
            ("no Content-Length", self.post_head("/v1/vectorize"), False,
             411, "Content-Length required"),
            ("chunked", self.post_head("/v1/vectorize", extra="Transfer-Encoding: chunked\r\n")
             + b"2\r\n{}\r\n0\r\n\r\n", False, 411, "Content-Length required"),
            # Headers only: the size alone must settle it.
            ("32 MiB + 1", self.post_head("/v1/vectorize", mib32 + 1), False,
             413, f"request body too large (limit {mib32} bytes)"),
            ("heartbeat 64 KiB + 1", self.post_head("/v1/ui/heartbeat", kib64 + 1), False,
             413, f"request body too large (limit {kib64} bytes)"),
            ("text/plain", self.post_head("/v1/ui/heartbeat", 2, "text/plain") + b"{}", False,
             415, "Content-Type must be application/json"),
            ("Content-Length in other digits than ASCII",
             self.post_head("/v1/ui/heartbeat", "\u00b2").replace(b"\xc2\xb2", b"\xb2") + b"{}",
             False, 400, "invalid Content-Length"),
            ("shorter than announced", self.post_head("/v1/ui/heartbeat", 100) + b"{}", True,
             400, "incomplete request body"),
        ]
        for name, request, close_write, status, text in rows:
            with self.subTest(name):
                started = time.monotonic()
                reply = raw_exchange(self.port, request, close_write)
                self.assertEqual((reply.status, reply.json()), (status, {"error": text}))
                self.assertLess(time.monotonic() - started, 5)

    def test_body_must_arrive_within_the_deadline(self):
        with mock.patch.object(http_server, "BODY_DEADLINE", 0.3):
            started = time.monotonic()
            reply = raw_exchange(self.port, self.post_head("/v1/ui/heartbeat", 10) + b"{")
            self.assertLess(time.monotonic() - started, 3)
        self.assertEqual((reply.status, reply.json()), (400, {"error": "incomplete request body"}))

    def test_request_body_table(self):
        good = base64.b64encode(TINY_PNG).decode()
        rows = [
            ("not JSON", "{nope", "request body is not valid JSON"),
            ("not UTF-8", b'{"filename": "\xff"}', "request body is not valid JSON"),
            ("not an object", "[]", "request body must be a JSON object"),
            ("no png_base64", {"filename": "a.png"}, "png_base64 is required"),
            ("png_base64 a number", {"png_base64": 5, "filename": "a.png"},
             "png_base64 must be a string"),
            ("no filename", {"png_base64": good}, "filename is required"),
            ("filename a list", {"png_base64": good, "filename": []},
             "filename must be a string"),
            ("filename too long", {"png_base64": good, "filename": "x" * 1025},
             "filename is longer than 1024 characters"),
        ] + [
            (f"Base64 {text!r}", {"png_base64": text, "filename": "a.png"},
             "png_base64 is not valid Base64")
            for text in (good[:-1], good + "\n", "-_-_", "iVBO Rw==", good[:-2] + "=x", "Zh==")
        ]
        for name, body, text in rows:
            with self.subTest(name):
                if isinstance(body, dict):
                    body = json.dumps(body)
                reply = self.call("POST", "/v1/vectorize", body)
                self.assertEqual((reply.status, reply.json()), (400, {"error": text}))
        reply = self.vectorize(TINY_PNG, "x" * 1024)
        self.assertEqual(reply.status, 200)

    def test_png_table(self):
        good = make_png([[(1, 2, 3, 255)] * 4] * 3, 6, 8)
        idat = good.index(b"IDAT")
        bad_crc = bytearray(good)
        bad_crc[idat + 6] ^= 0xFF
        broken_zlib = make_png([[(1, 2, 3, 255)] * 4] * 3, 6, 8)
        broken_zlib = broken_zlib[: idat - 4] + rebuild_idat(b"\x78\x9c not zlib at all")
        rows = [
            ("no signature", b"GIF89a" + good[6:], 400, "not a PNG file"),
            ("IHDR not first", good[:12] + b"IHDX" + good[16:], 400, "not a PNG file"),
            ("bit depth 16 with a palette", header_only_png(1, 1, 16, 3), 400, "not a PNG file"),
            ("width 0", header_only_png(0, 5), 413,
             "image too large: 0 x 5 (limit 8192 x 8192, 4194304 pixels)"),
            ("width 8193", header_only_png(8193, 1), 413,
             "image too large: 8193 x 1 (limit 8192 x 8192, 4194304 pixels)"),
            ("over 4194304 pixels", header_only_png(2049, 2048), 413,
             "image too large: 2049 x 2048 (limit 8192 x 8192, 4194304 pixels)"),
            ("bad CRC", bytes(bad_crc), 422, "PNG could not be decoded: bad CRC in IDAT chunk"),
            ("truncated", good[: idat + 10], 422, "PNG could not be decoded: truncated data"),
            ("bad zlib data", broken_zlib, 422, "PNG could not be decoded: "),
            ("interlaced 16-bit", make_png([[(0, 0, 0)] * 3] * 3, 2, 16, interlace=True), 422,
             "PNG could not be decoded: interlaced 16-bit images are not supported"),
            ("palette index past the end", make_png([[(0,), (2,), (3,), (1,)]], 3, 8,
                                                    palette=PALETTE), 422,
             "PNG could not be decoded: palette index 3 is past the end of the 3-entry palette"),
            ("2-bit palette index past the end", make_png([[(1,), (3,)]] * 2, 3, 2,
                                                          palette=PALETTE[:2], interlace=True),
             422, "PNG could not be decoded: palette index 3 is past the end of the 2-entry "
             "palette"),
            ("palette image without a palette", make_png([[(0,)]], 3, 8), 422,
             "PNG could not be decoded: palette image without a palette"),
            ("bad zlib data in 16-bit", make_png([[(0,)]], 0, 16)[:33]
             + rebuild_idat(b"\x78\x9c junk"), 422, "PNG could not be decoded: bad zlib data"),
        ]
        for name, png, status, text in rows:
            with self.subTest(name):
                reply = self.vectorize(png)
                self.assertEqual(reply.status, status)
                self.assertTrue(reply.json()["error"].startswith(text), reply.json())

    def test_too_many_rectangles_is_refused_before_rendering(self):
        stripes = [[(x, 0, 0, 255) for x in range(4)] for _ in range(2)]  # 4 rectangles
        with mock.patch.object(rectangles, "MAX_RECTS", 3), \
                mock.patch.object(verdict, "render_premultiplied") as render:
            reply = self.vectorize(rgba_png(stripes))
        self.assertEqual((reply.status, reply.json()), (422, {
            "error": "image too complex for vector output: 4 rectangles (limit 3)"}))
        render.assert_not_called()


def rebuild_idat(payload):
    return chunk(b"IDAT", payload) + chunk(b"IEND", b"")


class ThreadsTest(EngineCase):
    def test_health_answers_and_a_second_conversion_gets_429_while_one_runs(self):
        entered, release = threading.Event(), threading.Event()
        real = conversion.convert_png

        def waiting_converter(png):
            entered.set()
            release.wait(10)
            return real(png)

        self.server.state.converter = waiting_converter
        first = {}
        worker = threading.Thread(target=lambda: first.update(reply=self.vectorize(TINY_PNG)))
        worker.start()
        try:
            self.assertTrue(entered.wait(5))
            for path in ("/health", "/v1/status", "/v1/jobs/latest?after="):
                started = time.monotonic()
                self.assertEqual(self.call("GET", path).status, 200)
                self.assertLess(time.monotonic() - started, 1.0)
            second = self.vectorize(TINY_PNG)
            self.assertEqual((second.status, second.json()),
                             (429, {"error": "a conversion is already running"}))
        finally:
            release.set()
            worker.join()
        self.assertEqual(first["reply"].status, 200)

    def test_health_stays_quick_during_a_real_conversion_near_the_limit(self):
        # 20,000 rectangles: half a second or more of rendering, under a limit lowered to match.
        width, height = 200, 100
        rows = [[((x * 7 + y) % 256, y, x % 2 * 255, 255) for x in range(width)]
                for y in range(height)]
        png = rgba_png(rows)
        with mock.patch.object(rectangles, "MAX_RECTS", 20500):
            result = {}
            worker = threading.Thread(target=lambda: result.update(reply=self.vectorize(png)))
            worker.start()
            polls = 0
            while worker.is_alive():
                self.assertEqual(call(self.port, "GET", "/health").status, 200)
                polls += 1
                time.sleep(0.01)
            worker.join()
        self.assertEqual(result["reply"].status, 200)
        self.assertTrue(result["reply"].json()["exact_match"]["passed"])
        # A server the conversion held up would answer once or twice, when the conversion ends;
        # how quick each answer is, is the benchmark's business.
        self.assertGreater(polls, 5)


if __name__ == "__main__":
    unittest.main()
