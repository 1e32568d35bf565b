"""A poll's statistics, kept and told as `velmar tavix --repeat` and `velmar nimbal --repeat`
keep and tell them (the tools library runs velmar's own code)."""

from __future__ import annotations

import ctypes
import json
import threading
from typing import Any

from . import _library, _tools, checks


class PollStatistics:
    """The counts of a poll's exchanges (ok, retried, failed by status, timed out) and their
    round trips (min, median, 99th percentile, max). :func:`velmar.poll` keeps one; one made
    by hand takes exchanges with :meth:`add`."""

    def __init__(self) -> None:
        library = _library.tools()
        self._add = library.velmarToolsStatsAdd
        self._summary = library.velmarToolsStatsSummary
        self._free = library.velmarToolsStatsFree
        self._lock = threading.Lock()
        self._handle: int | None = _tools.new_handle(library.velmarToolsStatsNew)

    def add(self, status: int, attempts: int, round_trip_us: int) -> None:
        """Counts an exchange that ended in ``status`` (0, or the driver's status) after
        ``attempts`` attempts, the last of which took ``round_trip_us`` (a time-out's is not
        counted)."""
        status = checks.integer(status, "status", bits=16)
        attempts = checks.allowed(attempts, "attempts", lambda n: n >= 0, "0 or more")
        round_trip_us = checks.integer(round_trip_us, "round_trip_us", bits=64)
        with self._lock:
            self._check(self._add(self._open(), status, attempts, max(round_trip_us, 0)))

    def summary(self) -> str:
        """The lines `velmar tavix --repeat` prints at the end of a poll, each ending in a
        line feed: "--- 10 exchanges, 9 ok, 1 failed" ..."""
        return self._text(json=False)

    def as_dict(self) -> dict[str, Any]:
        """The object `velmar tavix --repeat --json` prints at the end of a poll: "time" (now),
        "exchanges", "ok", "retried", "failed" ({status as text: count}), "timeouts" and
        "rtt_us" ({"count", "min", "median", "p99", "max", "exact"})."""
        return json.loads(self._text(json=True))

    def close(self) -> None:
        """Frees the statistics (also when the object is collected)."""
        with self._lock:
            if self._handle is not None:
                self._free(self._handle)
                self._handle = None

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # the interpreter may be shutting down
            pass

    def __str__(self) -> str:
        return self.summary()

    def _text(self, json: bool) -> str:
        text = ctypes.c_char_p()
        with self._lock:
            self._check(self._summary(self._open(), 1 if json else 0, ctypes.byref(text)))
            return (text.value or b"").decode("utf-8")

    def _open(self) -> int:
        if self._handle is None:
            raise ValueError("the statistics are closed")
        return self._handle

    @staticmethod
    def _check(status: int) -> None:
        if status != 0:
            raise _tools.fail(status)
