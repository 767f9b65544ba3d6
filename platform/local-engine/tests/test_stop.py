"""Stopping the engine process: a stop signal at any moment, or a flood of them, ends it promptly
and cleanly (exit 0, the pid file removed, the session file kept, the port released)."""

import json
import os
import secrets
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from engine_harness import PYTHON, call, free_port, installed_script, rgba_png, vectorize_body
from sigmo_engine.session import SESSION_FILE

# A stop takes under a second, on a loaded machine too; this leaves room for a slower one.
STOP_BOUND = 5.0
START_BOUND = 30.0
# Signals are sent as fast as the test can for this long, or until the engine has ended: one
# alone seldom meets the moment where a handler that takes a lock waits for ever.
FLOOD = 0.3
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT)

# 20,000 rectangles: the conversion runs half a second or more.
SLOW_PNG = rgba_png([[((x * 7 + y) % 256, y, x % 2 * 255, 255) for x in range(200)]
                     for y in range(100)])

# Programs run with the installed script's path: each changes the engine, then runs the script.

# The engine on a platform without signal masks, as on Windows.
WITHOUT_SIGNAL_MASKS = """
import runpy, signal, sys
for name in ("pthread_sigmask", "sigwait", "sigpending"):
    delattr(signal, name)
runpy.run_path(sys.argv[1], run_name="__main__")
"""

# The engine whose PDF rendering takes a minute, as a large image's may on a slow machine.
A_MINUTE_OF_PDF_RENDERING = """
import os, runpy, sys, time
sys.path.insert(0, os.path.dirname(sys.argv[1]))
from sigmo_engine import conversion, diagnostics

def render_pdf(svg):
    diagnostics.log("rendering the PDF")
    time.sleep(60)

conversion.render_pdf = render_pdf
runpy.run_path(sys.argv[1], run_name="__main__")
"""


def listening(port):
    with socket.socket() as sock:
        return sock.connect_ex(("127.0.0.1", port)) == 0


class Engine:
    """One engine process with a folder of its own: the session home (a token already in its
    session file), the temporary folder, the request log and standard error."""

    def __init__(self, folder, program=None):
        self.folder = folder
        self.home = os.path.join(folder, "home")
        os.mkdir(self.home, 0o700)
        self.token = secrets.token_urlsafe(32)
        session = os.open(os.path.join(self.home, SESSION_FILE), os.O_WRONLY | os.O_CREAT, 0o600)
        with os.fdopen(session, "w", encoding="ascii") as file:
            file.write(self.token + "\n")
        temporary = os.path.join(folder, "tmp")
        os.mkdir(temporary)
        self.request_log = os.path.join(folder, "requests.jsonl")
        self.errors = os.path.join(folder, "stderr.txt")
        self.port = free_port()
        environ = dict(os.environ, SIGMO_ENGINE_PORT=str(self.port), SIGMO_GUI_HOME=self.home,
                       SIGMO_ENGINE_REQUEST_LOG=self.request_log, TMPDIR=temporary,
                       PYTHONNOUSERSITE="1")
        arguments = ["-c", program] if program else []
        with open(self.errors, "wb") as errors:
            self.process = subprocess.Popen(
                [PYTHON, "-s", *arguments, installed_script()], env=environ,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def wait_until_serving(self):
        deadline = time.monotonic() + START_BOUND
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"the engine ended during start-up: {self.stderr()}")
            try:
                if call(self.port, "GET", "/health", timeout=1).status == 200:
                    return
            except OSError:
                pass
            time.sleep(0.01)
        raise AssertionError(f"no /health answer within {START_BOUND} s")

    def wait_for_request(self, path, count=1):
        """Until the engine has begun to handle `count` requests for `path` (its request log
        says so)."""
        deadline = time.monotonic() + START_BOUND
        while time.monotonic() < deadline:
            try:
                with open(self.request_log, encoding="utf-8") as file:
                    whole_lines = file.read().split("\n")[:-1]
                if sum(json.loads(line)["path"] == path for line in whole_lines) >= count:
                    return
            except FileNotFoundError:
                pass
            time.sleep(0.005)
        raise AssertionError(f"no request for {path} within {START_BOUND} s")

    def wait_for_diagnostic(self, text):
        deadline = time.monotonic() + START_BOUND
        while text not in self.stderr():
            if time.monotonic() > deadline:
                raise AssertionError(f"no diagnostic {text!r} within {START_BOUND} s")
            time.sleep(0.01)

    def convert_in_background(self, png):
        """Posts `png` for conversion from a thread of its own; the engine may end before it
        answers."""
        headers = {"Content-Type": "application/json", "X-Sigmo-Gui-Session": self.token}

        def convert():
            try:
                call(self.port, "POST", "/v1/vectorize", vectorize_body(png), headers,
                     timeout=START_BOUND)
            except OSError:
                pass

        threading.Thread(target=convert, daemon=True).start()

    def flood(self, number):
        """Sends `number` as fast as possible for FLOOD seconds or until the engine ends; returns
        the time of the first signal. The process is reaped only by poll, so the pid is ours."""
        first = time.monotonic()
        while self.process.poll() is None and time.monotonic() - first < FLOOD:
            os.kill(self.process.pid, number)
        return first

    def session_token(self):
        with open(os.path.join(self.home, SESSION_FILE), encoding="ascii") as file:
            return file.read().strip()

    def stderr(self):
        with open(self.errors, encoding="utf-8", errors="replace") as file:
            return file.read()[-2000:]


class StopSignalTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.rounds = 0

    def start(self, program=None):
        self.rounds += 1
        folder = os.path.join(self.folder, str(self.rounds))
        os.mkdir(folder)
        engine = Engine(folder, program)
        self.addCleanup(engine.end)
        return engine

    def assert_stops_cleanly(self, engine, number, before_start=False):
        """Floods the engine with `number` and checks the clean stop. With `before_start` the
        signal may also have ended the interpreter before the engine's code ran: by its default
        action, or for SIGINT as a KeyboardInterrupt, which ends the interpreter's own start-up
        with exit code 1. Nothing is written by then, so the files must look the same."""
        first = engine.flood(number)
        try:
            code = engine.process.wait(max(STOP_BOUND - (time.monotonic() - first), 0.1))
        except subprocess.TimeoutExpired:
            self.fail(f"the engine did not end within {STOP_BOUND} s of {number.name}; "
                      f"standard error: {engine.stderr()}")
        allowed = {0}
        if before_start:
            allowed |= {-number, 1} if number == signal.SIGINT else {-number}
        self.assertIn(code, allowed, engine.stderr())
        if code != 0:
            self.assertNotIn("[sigmo-engine]", engine.stderr())  # the engine's code never ran
        self.assertEqual(os.listdir(engine.home), [SESSION_FILE])  # no pid file, no temporary
        self.assertEqual(engine.session_token(), engine.token)
        self.assertFalse(listening(engine.port))

    def test_a_flood_of_stop_signals_at_any_moment_ends_the_engine_cleanly(self):
        # The start's length on this machine, now: the start-up moments are fractions of it.
        engine = self.start()
        started = time.monotonic()
        engine.wait_until_serving()
        start_time = time.monotonic() - started
        with self.subTest("once serving", signal="SIGTERM"):
            self.assert_stops_cleanly(engine, signal.SIGTERM)

        for round_number, fraction in enumerate((0.0, 0.3, 0.6, 0.9, 1.0)):
            number = STOP_SIGNALS[round_number % 2]
            with self.subTest("during start-up", fraction=fraction, signal=number.name):
                engine = self.start()
                time.sleep(fraction * start_time)
                self.assert_stops_cleanly(engine, number, before_start=True)

        for number in STOP_SIGNALS:
            for delay in (0.0, 0.7):
                with self.subTest("idle", delay=delay, signal=number.name):
                    engine = self.start()
                    engine.wait_until_serving()
                    time.sleep(delay)
                    self.assert_stops_cleanly(engine, number)

                with self.subTest("while requests are open and answered", delay=delay,
                                  signal=number.name):
                    self.stop_while_serving(number, delay)

                with self.subTest("while a conversion runs", delay=delay, signal=number.name):
                    self.stop_during_a_conversion(number, delay / 2)

    def stop_while_serving(self, number, delay):
        engine = self.start()
        engine.wait_until_serving()
        # A heartbeat whose body never ends keeps its request thread reading ...
        stalled = socket.create_connection(("127.0.0.1", engine.port), timeout=STOP_BOUND)
        self.addCleanup(stalled.close)
        stalled.sendall(b"POST /v1/ui/heartbeat HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                        b"Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{"
                        % engine.port)
        engine.wait_for_request("/v1/ui/heartbeat")
        # ... while other requests come and are answered until the engine ends.
        polling = threading.Thread(target=self.poll_health, args=(engine,), daemon=True)
        polling.start()
        time.sleep(delay)
        self.assert_stops_cleanly(engine, number)
        polling.join(STOP_BOUND)

    @staticmethod
    def poll_health(engine):
        # Reads the exit code only: reaping the process here would let the flood signal a pid
        # that is no longer the engine's.
        while engine.process.returncode is None:
            try:
                call(engine.port, "GET", "/health", timeout=STOP_BOUND)
            except OSError:
                pass

    def stop_during_a_conversion(self, number, delay):
        engine = self.start()
        engine.wait_until_serving()
        engine.convert_in_background(SLOW_PNG)
        engine.wait_for_request("/v1/vectorize")
        time.sleep(delay)
        self.assert_stops_cleanly(engine, number)

    def test_a_stop_does_not_wait_for_the_running_conversion(self):
        engine = self.start(A_MINUTE_OF_PDF_RENDERING)
        engine.wait_until_serving()
        engine.convert_in_background(SLOW_PNG)
        engine.wait_for_diagnostic("rendering the PDF")
        self.assert_stops_cleanly(engine, signal.SIGTERM)

    def test_without_signal_masks_a_flood_still_ends_the_engine_cleanly(self):
        for number in STOP_SIGNALS:
            with self.subTest(signal=number.name):
                engine = self.start(WITHOUT_SIGNAL_MASKS)
                engine.wait_until_serving()
                self.assert_stops_cleanly(engine, number)

    def test_no_thread_of_a_converting_engine_can_take_a_stop_signal(self):
        # Every thread but the main one, which takes the signals with sigwait (and so shows them
        # unblocked while it waits), inherits the blocked mask, the renderer's threads included;
        # a thread that could take a signal would run a handler or end the engine uncleanly.
        engine = self.start()
        engine.wait_until_serving()
        # One whole conversion first: any thread the renderer's libraries keep exists by then.
        headers = {"Content-Type": "application/json", "X-Sigmo-Gui-Session": engine.token}
        self.assertEqual(call(engine.port, "POST", "/v1/vectorize", vectorize_body(SLOW_PNG),
                              headers).status, 200)
        engine.convert_in_background(SLOW_PNG)
        engine.wait_for_request("/v1/vectorize", count=2)
        time.sleep(0.1)
        stop_mask = sum(1 << (number - 1) for number in STOP_SIGNALS)
        threads = set(os.listdir(f"/proc/{engine.process.pid}/task"))
        threads.remove(str(engine.process.pid))
        self.assertGreater(len(threads), 1)  # the serving thread and the conversion's
        for thread in threads:
            with open(f"/proc/{engine.process.pid}/task/{thread}/status", encoding="ascii") as f:
                fields = dict(line.split(":\t", 1) for line in f.read().splitlines())
            with self.subTest(thread=thread):
                self.assertEqual(int(fields["SigBlk"], 16) & stop_mask, stop_mask)
        self.assert_stops_cleanly(engine, signal.SIGTERM)


if __name__ == "__main__":
    unittest.main()
