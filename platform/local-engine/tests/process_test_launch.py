"""The engine run as the application runs it, on the product's port 9860 (ctest holds the
port9860 lock for this suite)."""

import base64
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from engine_harness import bin_dir, call, make_png

PORT = 9860


# What the test waits for the engine's first /health answer: far beyond a start on a busy machine,
# it only ends a test whose engine never answers. The application's own 8 s wait is its launch
# test's to prove.
START_LIMIT = 60


class LaunchedLikeTheApplicationTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.home = folder.name
        errors = tempfile.TemporaryDirectory()
        self.addCleanup(errors.cleanup)
        self.errors_folder = errors.name
        self.started = []
        self.said = []
        self.addCleanup(self.end_started_engines)
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", PORT)) == 0:
                self.fail(f"something already listens on port {PORT}")

    def run(self, result=None):
        """Runs the test; when it failed, shows what each engine it started wrote to standard
        error."""
        result = result if result is not None else self.defaultTestResult()
        faults = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > faults:
            for said in self.said:
                sys.stderr.write(said)
        return result

    def end_started_engines(self):
        for number, process in enumerate(self.started):
            if process.poll() is None:
                process.kill()
                process.wait(10)
                ended = "killed at the test's end"
            else:
                ended = f"ended by itself with {process.returncode}"
            with open(self.stderr_path(number), encoding="utf-8", errors="replace") as file:
                self.said.append(f"--- engine {number + 1} (pid {process.pid}, {ended}), its "
                                 f"standard error:\n{file.read()}--- end\n")

    def stderr_path(self, number):
        return os.path.join(self.errors_folder, f"engine-{number + 1}.stderr")

    def launch(self):
        installation = bin_dir()
        interpreter = os.path.join(installation, "runtime", "python", "python.exe")
        scripts = os.path.join(installation, "binaries")
        environ = dict(os.environ, PYTHONNOUSERSITE="1", SIGMO_GUI_HOME=self.home,
                       CAIROCFFI_DLL_DIRECTORIES=os.path.dirname(interpreter))
        environ.pop("SIGMO_ENGINE_PORT", None)
        with open(self.stderr_path(len(self.started)), "wb") as errors:
            process = subprocess.Popen(
                [interpreter, "-s", os.path.join(scripts, "sigmo_gui_http.py")], cwd=scripts,
                env=environ, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
        self.started.append(process)
        return process

    def wait_for_health(self, process):
        """Poll as the shell does, every 80 ms, until the engine answers or ends."""
        launched = time.monotonic()
        while time.monotonic() - launched < START_LIMIT:
            self.assertIsNone(process.poll(), "the engine ended during start-up")
            try:
                reply = call(PORT, "GET", "/health", timeout=1)
                if reply.status == 200:
                    return json.loads(reply.body)
            except OSError:
                pass
            time.sleep(0.08)
        self.fail(f"no /health answer within {START_LIMIT} s")

    def test_start_convert_and_stop(self):
        process = self.launch()
        health = self.wait_for_health(process)
        self.assertEqual((health["product"], health["desktop_protocol"]), ("orbel-sigmo", 1))

        with open(os.path.join(self.home, "gui-session"), encoding="ascii") as file:
            session = {"X-Sigmo-Gui-Session": file.read().strip()}
        self.assertEqual(call(PORT, "GET", "/v1/status", headers=session).status, 200)
        self.assertEqual(call(PORT, "GET", "/v1/status").status, 401)

        png = make_png([[(x * 50, y * 80, 200, 255) for x in range(5)] for y in range(3)], 6, 8)
        body = json.dumps({"png_base64": base64.b64encode(png).decode(), "filename": "a.png"})
        reply = call(PORT, "POST", "/v1/vectorize", body,
                     dict(session, **{"Content-Type": "application/json"}))
        self.assertEqual(reply.status, 200)
        self.assertTrue(json.loads(reply.body)["exact_match"]["passed"])

        pid_file = os.path.join(self.home, "sigmo-engine.pid")
        with open(pid_file, encoding="ascii") as file:
            pid = int(file.read())
        self.assertEqual(pid, process.pid)
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(process.wait(10), 0)
        self.assertFalse(os.path.exists(pid_file))
        self.assertTrue(os.path.exists(os.path.join(self.home, "gui-session")))

    def test_a_restarted_engine_keeps_the_token(self):
        first = self.launch()
        self.wait_for_health(first)
        with open(os.path.join(self.home, "gui-session"), encoding="ascii") as file:
            token = file.read()
        first.terminate()
        self.assertEqual(first.wait(10), 0)
        self.wait_for_health(self.launch())
        with open(os.path.join(self.home, "gui-session"), encoding="ascii") as file:
            self.assertEqual(file.read(), token)


if __name__ == "__main__":
    unittest.main()
