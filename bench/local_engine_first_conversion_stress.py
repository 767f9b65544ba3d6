"""Fresh local engines, each started as the application starts it and asked for one conversion;
counts the starts whose engine died on that first conversion.

The first conversion is the one that draws the PDF on a pool thread while the request thread draws
the verdict's pixels, both for the first time in the process. A fault there leaves the application
without an engine until it starts again, and it shows only now and then, and more on a busy
machine: so this program starts many engines under load and counts.

Each start: the installed interpreter (runtime/python/python.exe) runs binaries/sigmo_gui_http.py
with `-s`, from the binaries folder, with the application's environment and a session home of its
own; /health is polled every 80 ms as the shell polls; then one POST /v1/vectorize of a small RGBA
PNG, and SIGTERM. An engine that ends by a signal is counted by that signal (SIGABRT is the known
fault); any other failed start or answer is counted apart.

Load: the engine is pinned to --cores, and --busy-loops processes that spin pinned to the same
cores keep them full the whole time; --stray-loops more spin unpinned on the machine. The program
starts and stops every one of them itself.

The engine takes the product's port 9860, so run it on a loopback of its own (it refuses to run
where something already listens there), as root for the pinning:

    scripts/private-loopback /usr/bin/python3 -s bench/local_engine_first_conversion_stress.py \\
        [--bin-dir build/bin] [--starts 300] [--cores 6,7] [--busy-loops 4] [--stray-loops 0]

Several runs can go side by side, each through scripts/private-loopback and on other cores. It
prints a line every 50 starts and ends with the count of each outcome; exit status 1 when any
start failed.
"""

import argparse
import base64
import http.client
import io
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from PIL import Image

PORT = 9860
START_LIMIT = 60.0
POLL_PAUSE = 0.08
SPIN = "while :; do :; done"


def small_rgba_png():
    """A 12 x 8 icon with opaque, transparent and half-transparent pixels."""
    pixels = bytes(s for y in range(8) for x in range(12)
                   for s in (20 * x, 30 * y, 200, (0, 128, 255)[(x + y) % 3]))
    buffer = io.BytesIO()
    Image.frombytes("RGBA", (12, 8), pixels).save(buffer, "PNG")
    return buffer.getvalue()


def request(method, path, body=None, headers=None, timeout=60.0):
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=timeout)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def port_taken():
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", PORT)) == 0


class Load:
    """Spinning processes, started and ended by this program alone (by their pids)."""

    def __init__(self, cores, pinned, stray):
        self.processes = []
        pin = ",".join(str(core) for core in sorted(cores))
        for _ in range(pinned):
            self.processes.append(subprocess.Popen(["taskset", "-c", pin, "sh", "-c", SPIN]))
        for _ in range(stray):
            self.processes.append(subprocess.Popen(["sh", "-c", SPIN]))

    def stop(self):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()


class FreshEngine:
    """One engine process started as the application starts it, pinned to `cores`."""

    def __init__(self, installation, cores, folder):
        self.home = os.path.join(folder, "home")
        os.mkdir(self.home)
        self.stderr_path = os.path.join(folder, "engine.stderr")
        interpreter = os.path.join(installation, "runtime", "python", "python.exe")
        scripts = os.path.join(installation, "binaries")
        environ = dict(os.environ, PYTHONNOUSERSITE="1", SIGMO_GUI_HOME=self.home,
                       CAIROCFFI_DLL_DIRECTORIES=os.path.dirname(interpreter))
        environ.pop("SIGMO_ENGINE_PORT", None)
        with open(self.stderr_path, "wb") as errors:
            self.process = subprocess.Popen(
                [interpreter, "-s", os.path.join(scripts, "sigmo_gui_http.py")], cwd=scripts,
                env=environ, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors,
                preexec_fn=lambda: os.sched_setaffinity(0, cores))

    def wait_for_health(self):
        """None once /health answers 200, else what went wrong."""
        deadline = time.monotonic() + START_LIMIT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return "ended during start-up"
            try:
                if request("GET", "/health", timeout=1)[0] == 200:
                    return None
            except OSError:
                pass
            time.sleep(POLL_PAUSE)
        return f"no /health answer within {START_LIMIT:.0f} s"

    def convert(self, png):
        """None when the conversion answered 200 with an exact match, else what went wrong."""
        with open(os.path.join(self.home, "gui-session"), encoding="ascii") as file:
            token = file.read().strip()
        body = json.dumps({"png_base64": base64.b64encode(png).decode("ascii"),
                           "filename": "icon.png"})
        headers = {"Content-Type": "application/json", "X-Sigmo-Gui-Session": token}
        try:
            status, answer = request("POST", "/v1/vectorize", body, headers)
        except (OSError, http.client.HTTPException) as error:
            return f"{type(error).__name__}: {error}"
        if status != 200:
            return f"status {status}: {answer[:200]!r}"
        if not json.loads(answer)["exact_match"]["passed"]:
            return "the verdict did not pass"
        return None

    def stop(self):
        """The outcome of the process: None for a clean stop, else how it ended."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return "did not stop on SIGTERM"
        code = self.process.returncode
        if code < 0:
            return f"killed by {signal.Signals(-code).name}"
        return None if code == 0 else f"exit status {code}"

    def stderr_tail(self, lines=5):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as file:
            return "".join(file.readlines()[-lines:])


def one_start(installation, cores, png):
    """(outcome, the engine's last lines of standard error); outcome None when all went well."""
    with tempfile.TemporaryDirectory(prefix="sigmo-first-conversion-") as folder:
        engine = FreshEngine(installation, cores, folder)
        fault = engine.wait_for_health()
        if fault is None:
            fault = engine.convert(png)
        ended = engine.stop()
        # How the process ended names the fault better than what the client saw.
        outcome = ended if ended and ended.startswith("killed by") else fault or ended
        return outcome, (engine.stderr_tail() if outcome else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin-dir", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--starts", type=int, default=300)
    parser.add_argument("--cores", default="6,7", help="the engine's cores, e.g. 6,7")
    parser.add_argument("--busy-loops", type=int, default=4, help="spinning on the same cores")
    parser.add_argument("--stray-loops", type=int, default=0, help="spinning anywhere")
    arguments = parser.parse_args()
    installation = os.path.abspath(arguments.bin_dir)
    cores = {int(core) for core in arguments.cores.split(",")}
    if port_taken():
        sys.exit(f"something listens on 127.0.0.1:{PORT}: run this through "
                 "scripts/private-loopback")

    png = small_rgba_png()
    outcomes = {}
    first_words = {}
    load = Load(cores, arguments.busy_loops, arguments.stray_loops)
    started = time.monotonic()
    try:
        for number in range(1, arguments.starts + 1):
            outcome, said = one_start(installation, cores, png)
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if outcome and outcome not in first_words:
                first_words[outcome] = said
                print(f"start {number}: {outcome}; the engine's standard error ended:\n{said}",
                      flush=True)
            if number % 50 == 0:
                failed = number - outcomes.get(None, 0)
                print(f"{number} starts, {failed} failed, {time.monotonic() - started:.0f} s",
                      flush=True)
    finally:
        load.stop()

    starts = sum(outcomes.values())
    failed = starts - outcomes.get(None, 0)
    print(f"fresh starts: {starts} (engine on cores {arguments.cores}, {arguments.busy_loops} "
          f"busy loops there, {arguments.stray_loops} elsewhere, {os.cpu_count()} cores); "
          f"{time.monotonic() - started:.0f} s")
    for outcome, count in sorted(outcomes.items(), key=lambda item: -item[1]):
        print(f"  {count:6}  {outcome or 'converted and stopped cleanly'}")
    print(f"failed starts: {failed} of {starts}"
          + (f" (1 in {starts / failed:.0f})" if failed else ""))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
