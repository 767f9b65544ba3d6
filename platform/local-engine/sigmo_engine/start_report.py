"""The descriptor on which the application that launched the engine hears why a start failed.

The application's engine runs with its standard streams on the null device, so a diagnostic line
reaches nobody there. The application names a pipe's writing end in SIGMO_ENGINE_START_REPORT_FD;
a failed start writes its reason there as one line, and any start closes it, so that the reading
end sees its end once the engine has started or ended.
"""

import os

VARIABLE = "SIGMO_ENGINE_START_REPORT_FD"


def _descriptor(environ):
    value = environ.get(VARIABLE, "")
    return int(value) if value.isdigit() else None


def close(environ, failure=None):
    """Writes the failure's reason, if any, then closes the descriptor. Errors are ignored: the
    report is a courtesy to the launcher, never a reason to fail."""
    descriptor = _descriptor(environ)
    if descriptor is None:
        return
    try:
        if failure is not None:
            os.write(descriptor, f"{failure}\n".encode("utf-8", "replace"))
    except OSError:
        pass
    finally:
        try:
            os.close(descriptor)
        except OSError:
            pass
