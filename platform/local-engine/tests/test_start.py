"""Start-up: session home, token and session file, and the engine process on free ports."""

import os
import pwd
import secrets
import stat
import subprocess
import tempfile
import time
import unittest
from unittest import mock

from engine_harness import PYTHON, call, free_port, installed_script
from sigmo_engine.errors import StartError
from sigmo_engine.session import TOKEN_PATTERN, session_home
from sigmo_engine.startup import open_engine


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class SessionHomeTest(unittest.TestCase):
    def test_rule_table(self):
        user_home = pwd.getpwuid(os.getuid()).pw_dir
        rows = [
            ({"SIGMO_GUI_HOME": "/elsewhere/h", "HOME": "/home/u"}, "/elsewhere/h"),
            ({"SIGMO_GUI_HOME": "relative/h"}, "/app/relative/h"),
            ({"SIGMO_GUI_HOME": ""}, "/app"),
            ({"HOME": "/home/u"}, "/home/u/.orbel-sigmo"),
            ({"HOME": ""}, os.path.join(user_home, ".orbel-sigmo")),
            ({}, os.path.join(user_home, ".orbel-sigmo")),
        ]
        for environ, expected in rows:
            with self.subTest(environ=environ):
                self.assertEqual(os.path.normpath(session_home(environ, "/app")), expected)


class SessionFileTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def open_engine(self, home):
        server = open_engine(0, home)
        self.addCleanup(server.server_close)
        return server

    def test_fresh_home_gets_private_folder_token_and_pid_file(self):
        home = os.path.join(self.folder, "a", "home")
        server = self.open_engine(home)
        self.assertEqual(mode_of(home), 0o700)
        session = os.path.join(home, "gui-session")
        self.assertEqual(mode_of(session), 0o600)
        with open(session, encoding="ascii") as file:
            token = file.read().strip()
        self.assertRegex(token, TOKEN_PATTERN)
        self.assertEqual(token, server.state.token)
        with open(os.path.join(home, "sigmo-engine.pid"), encoding="ascii") as file:
            self.assertEqual(file.read().strip(), str(os.getpid()))
        self.assertEqual(sorted(os.listdir(home)), ["gui-session", "sigmo-engine.pid"])

    def test_token_is_reused_only_from_a_private_file_holding_one_token(self):
        good = secrets.token_urlsafe(32)
        rows = [
            ("token and line end, 0600", good + "\n", 0o600, True),
            ("bare token, 0400", good, 0o400, True),
            ("group-readable", good + "\n", 0o640, False),
            ("other-readable", good + "\n", 0o604, False),
            ("two tokens", f"{good}\n{good}\n", 0o600, False),
            ("42 characters", good[:-1], 0o600, False),
            ("a character outside the alphabet", good[:-1] + "=", 0o600, False),
        ]
        for name, content, mode, reused in rows:
            with self.subTest(name):
                home = tempfile.mkdtemp(dir=self.folder)
                session = os.path.join(home, "gui-session")
                with open(session, "w", encoding="ascii") as file:
                    file.write(content)
                os.chmod(session, mode)
                token = self.open_engine(home).state.token
                self.assertEqual(token == good, reused)
                self.assertRegex(token, TOKEN_PATTERN)
                self.assertEqual(mode_of(session), 0o600)

    def test_links_and_fifos_are_not_trusted(self):
        good = secrets.token_urlsafe(32)
        target = os.path.join(self.folder, "elsewhere")
        with open(target, "w", encoding="ascii") as file:
            file.write(good)
        os.chmod(target, 0o600)
        for name, make in (("symbolic link", lambda path: os.symlink(target, path)),
                           ("fifo", os.mkfifo)):
            with self.subTest(name):
                home = tempfile.mkdtemp(dir=self.folder)
                make(os.path.join(home, "gui-session"))
                self.assertNotEqual(self.open_engine(home).state.token, good)
                self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(home, "gui-session")).st_mode))
        with open(target, encoding="ascii") as file:
            self.assertEqual(file.read(), good)  # the link's target is left alone

    def test_failed_write_leaves_no_temporary_file(self):
        home = os.path.join(self.folder, "home")
        with mock.patch.object(os, "replace", side_effect=OSError("disk full")):
            with self.assertRaises(StartError) as raised:
                open_engine(0, home)
        self.assertEqual(raised.exception.exit_code, 4)
        self.assertIn("disk full", raised.exception.message)
        self.assertEqual(os.listdir(home), [])


def snapshot(home):
    """The folder's names, and the session file's bytes and time."""
    session = os.path.join(home, "gui-session")
    with open(session, "rb") as file:
        return sorted(os.listdir(home)), file.read(), os.stat(session).st_mtime_ns


# The engine, sent SIGTERM by itself right after it wrote its pid file, before it serves. Given
# the installed script's path, it imports the package beside it.
SIGNAL_AFTER_THE_PID_FILE = """
import os, signal, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
from sigmo_engine import session, startup
write = session.write_atomically

def write_then_signal(path, data):
    write(path, data)
    if path.endswith(session.PID_FILE):
        os.kill(os.getpid(), signal.SIGTERM)

session.write_atomically = write_then_signal
sys.exit(startup.main())
"""


class EngineProcessTest(unittest.TestCase):
    """The script as a process of its own, on free ports (the product's port has its own suite)."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.home = os.path.join(folder.name, "home")

    def spawn(self, port, home=None, program=None, report=None):
        """The installed script, or `program` (Python source) given the script's path. `report`:
        a descriptor the engine gets for its start report, as the application gives one."""
        environ = dict(os.environ, SIGMO_ENGINE_PORT=str(port), SIGMO_GUI_HOME=home or self.home,
                       PYTHONNOUSERSITE="1")
        if report is not None:
            environ["SIGMO_ENGINE_START_REPORT_FD"] = str(report)
        arguments = ["-c", program] if program else []
        process = subprocess.Popen([PYTHON, "-s", *arguments, installed_script()], env=environ,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True,
                                   pass_fds=() if report is None else (report,))

        def end():
            if process.poll() is None:
                process.kill()
            process.communicate()

        self.addCleanup(end)
        return process

    def test_session_file_is_ready_at_the_first_health_answer(self):
        port = free_port()
        process = self.spawn(port)
        deadline = time.monotonic() + 8
        while True:
            try:
                if call(port, "GET", "/health", timeout=1).status == 200:
                    break
            except OSError:
                pass
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        session = os.path.join(self.home, "gui-session")
        self.assertEqual(mode_of(session), 0o600)
        with open(session, encoding="ascii") as file:
            token = file.read().strip()
        self.assertRegex(token, TOKEN_PATTERN)
        headers = {"X-Sigmo-Gui-Session": token}
        self.assertEqual(call(port, "GET", "/v1/status", headers=headers).status, 200)

        # A pid file that no longer holds this engine's pid belongs to someone else: it stays.
        pid_file = os.path.join(self.home, "sigmo-engine.pid")
        with open(pid_file, "w", encoding="ascii") as file:
            file.write("1\n")
        process.terminate()
        self.assertEqual(process.wait(10), 0)
        self.assertTrue(os.path.exists(pid_file))
        self.assertTrue(os.path.exists(session))

    def test_a_signal_while_the_session_files_are_written_still_ends_cleanly(self):
        process = self.spawn(free_port(), program=SIGNAL_AFTER_THE_PID_FILE)
        _, errors = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 0, errors)
        self.assertEqual(os.listdir(self.home), ["gui-session"])  # no pid file, no temporary
        with open(os.path.join(self.home, "gui-session"), encoding="ascii") as file:
            self.assertRegex(file.read().strip(), TOKEN_PATTERN)

    def test_second_instance_on_a_busy_port_exits_3_and_leaves_the_session_file(self):
        first = open_engine(0, self.home)
        self.addCleanup(first.server_close)
        session = os.path.join(self.home, "gui-session")
        os.utime(session, ns=(1_000_000_000, 1_000_000_000))
        before = snapshot(self.home)
        process = self.spawn(first.server_port)
        _, errors = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 3)
        self.assertIn(f"port {first.server_port} is in use", errors)
        self.assertEqual(snapshot(self.home), before)

    def test_unusable_session_home_exits_4_and_tells_the_launcher_which_and_why(self):
        os.makedirs(os.path.dirname(self.home), exist_ok=True)
        with open(self.home, "w", encoding="ascii") as file:
            file.write("a file, not a folder")
        home = os.path.join(self.home, "session")
        reading, writing = os.pipe()
        self.addCleanup(os.close, reading)
        process = self.spawn(free_port(), home=home, report=writing)
        os.close(writing)
        _, errors = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 4)
        reason = f"cannot make the session home {home}: Not a directory"
        self.assertIn(reason, errors)
        self.assertEqual(os.read(reading, 4096).decode(), reason + "\n")

if __name__ == "__main__":
    unittest.main()
