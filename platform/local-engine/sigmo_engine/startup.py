"""The engine's start and stop: the port, the session home, serving until a signal."""

import errno
import os
import sys
import threading

from . import diagnostics, start_report, stop_signals
from .errors import SessionError, StartError
from .http_server import EngineServer
from .session import prepare_session, remove_own_pid_file, session_home
from .state import EngineState

DEFAULT_PORT = 9860
EXIT_PORT_BUSY = 3
EXIT_SESSION_FAILED = 4


def install_folder():
    """The application's folder: the parent of the `binaries` folder that holds this package."""
    package = os.path.dirname(os.path.abspath(__file__))
    return os.path.dirname(os.path.dirname(package))


def open_engine(port, home, request_log=None):
    """Start steps 1 to 4: listen, session home, token, session and pid files. The caller serves."""
    try:
        server = EngineServer(port)
    except OSError as error:
        if error.errno in (errno.EADDRINUSE, getattr(errno, "WSAEADDRINUSE", None)):
            raise StartError(EXIT_PORT_BUSY, f"port {port} is in use") from error
        raise StartError(EXIT_PORT_BUSY, f"cannot listen on 127.0.0.1:{port}: {error}") from error
    try:
        token = prepare_session(home)
    except SessionError as error:
        server.server_close()
        raise StartError(EXIT_SESSION_FAILED, str(error)) from error
    server.state = EngineState(token, request_log)
    return server


def engine_port(environ):
    value = environ.get("SIGMO_ENGINE_PORT")
    if value is None:
        return DEFAULT_PORT
    if not value.isdigit() or int(value) > 65535:
        raise StartError(2, f"invalid SIGMO_ENGINE_PORT: {value!r}")
    return int(value)


def main():
    environ = os.environ
    # Before any thread starts, so that every thread inherits the block, and before the session
    # files are written: a signal during start-up waits, then ends the engine through the same
    # clean-up as one while it serves, never halfway through a write.
    stop_signals.block()
    try:
        try:
            home = session_home(environ, install_folder())
        except (KeyError, OSError) as error:  # no password entry for this user, and no HOME
            raise StartError(EXIT_SESSION_FAILED, f"cannot find the session home: {error}")
        server = open_engine(engine_port(environ), home, environ.get("SIGMO_ENGINE_REQUEST_LOG"))
    except StartError as error:
        diagnostics.log(error.message)
        start_report.close(environ, error.message)
        return error.exit_code
    start_report.close(environ)

    if not stop_signals.arrived():
        serving = threading.Thread(target=server.serve_forever, name="http", daemon=True)
        serving.start()
        diagnostics.log(f"started on 127.0.0.1:{server.server_port}, pid {os.getpid()}, "
                        f"session home {home}")
        # The main thread does nothing else until a stop signal comes.
        diagnostics.log(f"stopping on {stop_signals.wait().name}")
        server.shutdown()
    server.server_close()
    remove_own_pid_file(home)
    diagnostics.log("stopped")
    return 0


def run():
    """The engine's process: `main`, then the process ends at once with its code.

    The interpreter's own shutdown would wait for a conversion's renderer thread to draw a PDF
    that no one will receive, seconds for a large image. By then the session files are settled,
    the port is closed and each diagnostic line is flushed; only the streams are flushed here.
    """
    code = main()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (AttributeError, OSError, ValueError):  # no stream (pythonw), or a closed one
            pass
    os._exit(code)
