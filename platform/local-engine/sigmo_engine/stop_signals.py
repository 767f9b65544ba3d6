"""The signals that stop the engine (SIGTERM, SIGINT), taken by the main thread with no handler.

A Python handler runs in the main thread between two bytecodes of whatever it was doing, so one
that takes a lock (setting a threading.Event does) waits for ever when it interrupts the holder
of that lock, and a flood of signals nests handlers. Instead the signals are blocked in the main
thread before any other thread starts, every later thread inherits the block, and the main
thread takes them with sigwait once the engine serves: no thread can run a handler or be ended
by one. The engine starts no child process; one started later must be given an empty mask, as
exec keeps the blocked one.

Where there are no signal masks (Windows), the handler sets a plain flag, which takes no lock,
and the main thread looks at it a few times a second.
"""

import signal
import time

STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT)
# How often the main thread looks at the flag where there are no signal masks.
POLL_INTERVAL = 0.25

_received = []  # where there are no masks: the stop signals taken by the handler, in order


def _has_masks():
    return all(hasattr(signal, name) for name in ("pthread_sigmask", "sigwait", "sigpending"))


def block():
    """Holds the stop signals for `wait`. Call in the main thread before any thread starts."""
    if _has_masks():
        signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
        return
    for number in STOP_SIGNALS:
        signal.signal(number, lambda number, _frame: _received.append(number))


def arrived():
    """Whether a stop signal has come since `block` and waits to be taken."""
    if _has_masks():
        return not signal.sigpending().isdisjoint(STOP_SIGNALS)
    return bool(_received)


def wait():
    """Until a stop signal comes; returns it. Main thread, after `block`."""
    if _has_masks():
        return signal.Signals(signal.sigwait(STOP_SIGNALS))
    while not _received:
        time.sleep(POLL_INTERVAL)
    return signal.Signals(_received[0])
