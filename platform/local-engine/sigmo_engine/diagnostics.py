"""The engine's diagnostic lines. Callers write `diagnostics.log(...)`, so a test may replace the
one function and collect every line."""

import sys


def log(message):
    """One diagnostic line on standard error, which is the null device under the application."""
    try:
        print(f"[sigmo-engine] {message}", file=sys.stderr, flush=True)
    except (OSError, ValueError, AttributeError):
        pass
