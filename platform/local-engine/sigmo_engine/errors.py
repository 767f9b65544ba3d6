"""The engine's exceptions: a refused request, an undecodable PNG, an unusable session home, a
failed start."""


class RequestError(Exception):
    """A refused request: its HTTP status, the error text and any extra response headers."""

    def __init__(self, status, message, headers=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.headers = headers or {}


class DecodeError(Exception):
    """A PNG whose header was fine but whose data cannot be decoded."""


class SessionError(Exception):
    """The session home cannot be made or written in; the message names it and says why."""


class StartError(Exception):
    """A start-up failure with the process exit code it calls for."""

    def __init__(self, exit_code, message):
        super().__init__(message)
        self.exit_code = exit_code
        self.message = message
