"""The session home, the token in gui-session and the engine's pid file."""

import os
import re
import secrets
import stat
import tempfile

from .errors import SessionError

SESSION_FILE = "gui-session"
PID_FILE = "sigmo-engine.pid"
PROFILE_FOLDER = ".orbel-sigmo"
TOKEN_PATTERN = re.compile(r"[A-Za-z0-9_-]{43}")


def profile_folder(environ):
    home = environ.get("HOME")
    if home:
        return home
    try:
        import pwd
    except ImportError:
        return os.path.expanduser("~")
    return pwd.getpwuid(os.getuid()).pw_dir


def session_home(environ, install_dir):
    """Where gui-session lives; the application's shell reads it by the same rule."""
    value = environ.get("SIGMO_GUI_HOME")
    if value is not None:
        # Relative values (the empty one included) are taken from the application's working
        # directory, the install folder, not from this process's `binaries`.
        return os.path.join(install_dir, value) if value else install_dir
    return os.path.join(profile_folder(environ), PROFILE_FOLDER)


def read_reusable_token(path):
    """The token in `path` when the file is safe to trust and holds exactly one token, else None."""
    # O_NONBLOCK: a FIFO planted under the name must not hang the start.
    flags = os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0)
    try:
        fd = os.open(path, flags)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as file:
        info = os.fstat(file.fileno())
        if not stat.S_ISREG(info.st_mode):
            return None
        # Windows has no owner or mode bits to check; the profile folder is the user's own there.
        if hasattr(os, "getuid") and (info.st_uid != os.getuid() or info.st_mode & 0o077):
            return None
        data = file.read(4096)
    try:
        token = data.decode("ascii").strip()
    except UnicodeDecodeError:
        return None
    return token if TOKEN_PATTERN.fullmatch(token) else None


def write_atomically(path, data):
    """Write via a 0600 temporary file in the same folder, so readers see old or new, never half."""
    folder, name = os.path.split(path)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=f".{name}.")
    try:
        with os.fdopen(fd, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def system_reason(error):
    """The system's description of an OSError, without the number and path Python adds."""
    return error.strerror or str(error)


def prepare_session(home):
    """Create the session home, settle the token and write gui-session and the pid file.

    Raises SessionError naming the folder and the system's reason."""
    try:
        os.makedirs(home, mode=0o700, exist_ok=True)
    except OSError as error:
        raise SessionError(f"cannot make the session home {home}: "
                           f"{system_reason(error)}") from error
    session_path = os.path.join(home, SESSION_FILE)
    token = read_reusable_token(session_path) or secrets.token_urlsafe(32)
    try:
        write_atomically(session_path, f"{token}\n".encode("ascii"))
        write_atomically(os.path.join(home, PID_FILE), f"{os.getpid()}\n".encode("ascii"))
    except OSError as error:
        raise SessionError(f"cannot write in the session home {home}: "
                           f"{system_reason(error)}") from error
    return token


def remove_own_pid_file(home):
    path = os.path.join(home, PID_FILE)
    try:
        with open(path, "rb") as file:
            if file.read(64).strip() != str(os.getpid()).encode("ascii"):
                return
        os.unlink(path)
    except OSError:
        pass
