"""The renderer's first draws, on several threads at once. Each case runs in fresh interpreters:
a process that has drawn once of each kind no longer shows the fault."""

import json
import os
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

from engine_harness import PYTHON, installed_script

PACKAGE_FOLDER = os.path.dirname(installed_script())

# Imports the renderers as the engine does, then draws one PDF beside one image, as a conversion
# does, on two threads that start together. PyGObject's hook that makes a class on first lookup is
# held up 10 ms a call, so that whenever it still runs during the draws, the other thread reaches
# it meanwhile: unheld, the two met in about 1 fresh engine in 75 on two loaded cores.
RACE = r"""
import sys, threading, time
sys.path.insert(0, sys.argv[1])
from sigmo_engine import renderers

svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="2" height="1" viewBox="0 0 2 1">'
       '<rect width="1" height="1" fill="#0a141e" fill-opacity="0.5"/></svg>\n')
expected = (2, 1, bytes([5, 10, 15, 128, 0, 0, 0, 0]))

def hold_up_first_use(frame, event, arg):
    code = frame.f_code
    if event == "call" and code.co_name == "__getattr__" and code.co_filename.endswith(
            "gi/module.py"):
        time.sleep(0.01)

threading.settrace(hold_up_first_use)
together = threading.Barrier(2)
faults = []

def draw(kind):
    together.wait()
    try:
        if kind == "pdf":
            assert renderers.render_pdf(svg).startswith(b"%PDF-")
        else:
            assert renderers.render_premultiplied(svg) == expected
    except BaseException as error:
        faults.append(f"{kind}: {type(error).__name__}: {error}")

threads = [threading.Thread(target=draw, args=(kind,)) for kind in ("pdf", "image")]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
sys.exit("\n".join(faults) or None)
"""

# The classes PyGObject still makes after the import, while one image and one PDF are drawn: the
# names its first-lookup hook is called for.
LATE_CLASSES = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
from sigmo_engine import renderers
from gi.module import IntrospectionModule

made = []
make = IntrospectionModule.__getattr__

def recording(module, name):
    made.append(f"{module._namespace}.{name}")
    return make(module, name)

IntrospectionModule.__getattr__ = recording
svg = '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1"/></svg>'
renderers.render_premultiplied(svg)
renderers.render_pdf(svg)
print(json.dumps(made))
"""


def run_fresh(code):
    return subprocess.run([PYTHON, "-s", "-c", code, PACKAGE_FOLDER], capture_output=True,
                          text=True, timeout=120, check=False)


class FirstRendersTest(unittest.TestCase):
    def test_no_class_is_made_after_the_renderers_are_imported(self):
        ran = run_fresh(LATE_CLASSES)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(json.loads(ran.stdout), [])

    def test_first_pdf_beside_first_image_in_fresh_processes(self):
        processes = 8
        with ThreadPoolExecutor(max_workers=4) as pool:
            runs = list(pool.map(lambda _: run_fresh(RACE), range(processes)))
        faults = [f"exit status {run.returncode}: {run.stderr.strip()[-300:]}"
                  for run in runs if run.returncode != 0]
        self.assertEqual(faults, [], f"{len(faults)} of {processes} fresh processes failed")


if __name__ == "__main__":
    unittest.main()
