"""The local engine's whole conversion request for a 512 x 512 icon, warm, beside its floor: the
engine's own decoding and rectangle finding of the same image, which any conversion does before it
writes a byte. Goal: the whole request in at most 0.5 s.

The engine runs as its own process on a free port, with a temporary session home; the floor and
the stages of one conversion are timed in this process, with the same installed package.

    /usr/bin/python3 -s bench/local_engine_bench.py [--bin-dir build/bin] [--runs 7]
"""

import argparse
import base64
import http.client
import io
import json
import math
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import types

from PIL import Image

GOAL_SECONDS = 0.5
SIZE = 512


def icon_png(size=SIZE):
    """An application icon: a rounded square, shaded top to bottom and in 64 columns, with a ring
    and a disc on it; every edge is soft. About 12,500 rectangles at 512 x 512."""
    pixels = bytearray(size * size * 4)
    centre = (size - 1) / 2
    half, corner = size * 0.44, size * 0.12
    for y in range(size):
        shade = y / size
        base = (int(40 + 150 * shade), int(90 + 60 * shade), int(200 - 100 * shade))
        for x in range(size):
            dx = max(abs(x - centre) - (half - corner), 0)
            dy = max(abs(y - centre) - (half - corner), 0)
            coverage = max(0.0, min(1.0, corner - math.hypot(dx, dy) + 0.5))
            distance = math.hypot(x - centre, y - centre)
            ring = max(0.0, min(1.0, 0.5 + size * 0.03 - abs(distance - size * 0.3)))
            disc = max(0.0, min(1.0, size * 0.12 - distance + 0.5))
            white = max(ring, disc)
            r, g, b = base[0] + 2 * (x * 64 // size), base[1], base[2]
            r = min(255, r)
            colour = (round(c + (255 - c) * white) for c in (r, g, b))
            start = (y * size + x) * 4
            pixels[start : start + 4] = bytes((*colour, round(255 * coverage)))
    buffer = io.BytesIO()
    Image.frombytes("RGBA", (size, size), bytes(pixels)).save(buffer, "PNG")
    return buffer.getvalue()


def load_engine(script):
    """The installed package beside the script, its stages under the names used below."""
    sys.path.insert(0, os.path.dirname(script))
    from sigmo_engine import conversion, decoding, diagnostics, rectangles, renderers, svg, verdict

    diagnostics.log = lambda message: None
    return types.SimpleNamespace(
        read_png_header=decoding.read_png_header, decode_png=decoding.decode_png,
        find_rectangles=rectangles.find_rectangles, write_svg=svg.write_svg, judge=verdict.judge,
        render_pdf=renderers.render_pdf, convert_png=conversion.convert_png,
        renderer_name=renderers.RENDERER.name)


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def post(port, path, body, headers):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        connection.request("POST", path, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def wait_for_health(port, deadline):
    while time.monotonic() < deadline:
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
            connection.request("GET", "/health")
            if connection.getresponse().status == 200:
                return
        except OSError:
            time.sleep(0.02)
        finally:
            connection.close()
    raise RuntimeError("the engine did not answer /health within 10 s")


def processor_seconds(pid):
    """User plus system time of a process so far (Linux), all its threads."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed(function, runs, pid=None):
    """Wall seconds of each run, and processor seconds of each in process `pid` (this one when
    None): on a busy machine the second shows the work apart from the wait for a core."""
    wall, processor = [], []
    for _ in range(runs):
        used = processor_seconds(pid) if pid else time.process_time()
        started = time.perf_counter()
        function()
        wall.append(time.perf_counter() - started)
        processor.append((processor_seconds(pid) if pid else time.process_time()) - used)
    return wall, processor


def whole_requests(script, png, runs):
    """timed() of conversion requests after one warming request, the engine in its own process."""
    with tempfile.TemporaryDirectory() as home:
        port = free_port()
        environ = dict(os.environ, SIGMO_ENGINE_PORT=str(port), SIGMO_GUI_HOME=home,
                       PYTHONNOUSERSITE="1")
        engine = subprocess.Popen([sys.executable, "-s", script], env=environ,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            wait_for_health(port, time.monotonic() + 10)
            with open(os.path.join(home, "gui-session"), encoding="ascii") as file:
                token = file.read().strip()
            headers = {"Content-Type": "application/json", "Accept": "application/json",
                       "X-Sigmo-Gui-Session": token}
            body = json.dumps({"png_base64": base64.b64encode(png).decode("ascii"),
                               "filename": "icon.png"})

            def request():
                status, answer = post(port, "/v1/vectorize", body, headers)
                if status != 200 or not json.loads(answer)["exact_match"]["passed"]:
                    raise RuntimeError(f"conversion failed: {status} {answer[:200]!r}")

            request()
            return timed(request, runs, engine.pid)
        finally:
            engine.terminate()
            engine.wait(10)


def stages(engine, png):
    """Seconds of each stage of one conversion in this process, and the rectangles' count."""
    times = {}

    def stage(name, function, *args):
        started = time.perf_counter()
        result = function(*args)
        times[name] = time.perf_counter() - started
        return result

    decoded = stage("decoding", engine.decode_png, png, engine.read_png_header(png))
    rectangles = stage("rectangle finding", engine.find_rectangles, decoded.width, decoded.height,
                       decoded.pixels)
    svg = stage("SVG text", engine.write_svg, decoded.width, decoded.height, rectangles)
    stage("verdict (render and compare)", engine.judge, decoded, svg)
    stage("PDF", engine.render_pdf, svg)
    stage("whole conversion (PDF beside verdict)", engine.convert_png, png)
    return len(rectangles), times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin-dir", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--runs", type=int, default=7)
    arguments = parser.parse_args()
    runs = arguments.runs
    script = os.path.join(os.path.abspath(arguments.bin_dir), "binaries", "sigmo_gui_http.py")
    engine = load_engine(script)
    png = icon_png()

    def floor():
        decoded = engine.decode_png(png, engine.read_png_header(png))
        engine.find_rectangles(decoded.width, decoded.height, decoded.pixels)

    floor()
    floor_wall, floor_processor = (statistics.median(seconds) for seconds in timed(floor, runs))
    rectangles, stage_seconds = stages(engine, png)
    request_wall, request_processor = whole_requests(script, png, runs)
    wall, processor = statistics.median(request_wall), statistics.median(request_processor)

    print(f"local engine, {SIZE} x {SIZE} icon ({rectangles} rectangles), renderer "
          f"{engine.renderer_name}, median of {runs} runs")
    for name, seconds in stage_seconds.items():
        print(f"  one conversion in-process: {name:40} {seconds:7.3f} s")
    verdict = "met" if wall <= GOAL_SECONDS else "missed"
    print(f"whole request, warm: {wall:.3f} s (min {min(request_wall):.3f} s, max "
          f"{max(request_wall):.3f} s; goal at most {GOAL_SECONDS} s: {verdict}); "
          f"engine processor time {processor:.3f} s")
    print(f"floor, decoding plus rectangle finding: {floor_wall:.3f} s; processor time "
          f"{floor_processor:.3f} s")
    print(f"ratio, whole request to floor: {wall / floor_wall:.1f} (processor time "
          f"{processor / floor_processor:.1f})")
    print(f"ratio | local engine, {SIZE} x {SIZE} icon, whole request / decoding plus rectangle "
          f"finding | {wall:.3f} s | {floor_wall:.3f} s | {wall / floor_wall:.2f} | "
          f"request at most {GOAL_SECONDS} s: {verdict}")


if __name__ == "__main__":
    main()
