"""What the request threads share: the session token, the newest job and the request log."""

import hmac
import json
import secrets
import threading
from datetime import datetime, timezone

from . import diagnostics
from .conversion import convert_png
from .request_fields import data_url


class EngineState:
    """What the request threads share.

    `conversion_lock` is held, taken without waiting, by the one running conversion; `_job_lock`
    guards the newest job and the id counter and is never held during a conversion, so /health,
    /v1/status and /v1/jobs/latest answer while one runs. `_log_lock` serialises request-log lines.
    """

    def __init__(self, token, request_log=None):
        self.token = token
        self.request_log = request_log
        self.converter = convert_png
        self.conversion_lock = threading.Lock()
        self._job_lock = threading.Lock()
        self._log_lock = threading.Lock()
        # Drawn per start, so a restarted engine never repeats an id an open page still holds.
        self._id_prefix = secrets.token_hex(4)
        self._counter = 0
        self._latest_id = None
        self._latest_json = None

    def session_state(self, value):
        if value is None:
            return "absent"
        given = value.encode("utf-8", "replace")
        return "right" if hmac.compare_digest(given, self.token.encode("ascii")) else "wrong"

    def store_job(self, conversion, filename, png_base64):
        """Build the job from a finished conversion, make it the newest; returns its JSON bytes."""
        with self._job_lock:
            self._counter += 1
            job_id = f"{self._id_prefix}-{self._counter:06d}"
        job = {
            "job_id": job_id,
            "filename": filename,
            "created_at": datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "width": conversion.width,
            "height": conversion.height,
            "exact_match": conversion.exact_match,
            "source_data_url": "data:image/png;base64," + png_base64,
            "artifacts": {
                "svg_data_url": data_url("image/svg+xml", conversion.svg.encode("utf-8")),
                "pdf_data_url": data_url("application/pdf", conversion.pdf),
            },
        }
        # Serialised once: the page polls for it every second.
        job_json = json.dumps(job).encode("ascii")
        with self._job_lock:
            self._latest_id = job_id
            self._latest_json = job_json
        return job_json

    def latest_job_json(self, after):
        with self._job_lock:
            if self._latest_json is None or self._latest_id == after:
                return b"null"
            return self._latest_json

    def log_request(self, method, path, origin, session):
        if not self.request_log:
            return
        line = json.dumps({"method": method, "path": path, "origin": origin, "session": session})
        try:
            with self._log_lock, open(self.request_log, "a", encoding="utf-8") as file:
                file.write(line + "\n")
        except OSError as error:
            diagnostics.log(f"cannot write the request log: {error}")
