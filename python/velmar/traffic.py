"""Traffic records: live, as every program using the driver sends them (``trace``), or read
back from a capture file (``read_capture``). A record is a dict of the fields of
docs/traffic-records.md, read from the JSON line `velmar trace --json` writes for it.

    with velmar.trace(wait=5) as records:      # stops after 5 seconds without a record
        for record in records:
            print(record["direction"], record["address"], record["status"])

    for record in velmar.read_capture("today.pcapng"):
        print(record["time"], record["bytes"])
"""

from __future__ import annotations

import ctypes
import json
import os
import threading
import time
import warnings
from collections.abc import Iterator
from types import TracebackType
from typing import Any, NamedTuple, Optional, Union

from . import _library, _tools
from .errors import TrafficError

Record = dict[str, Any]


class TraceCounts(NamedTuple):
    """What a trace could not hand out: see :meth:`Trace.counts`."""

    dropped_by_senders: int
    refused: int
    unreadable: int

# The longest a trace waits in the library at once: Ctrl+C (a signal the interpreter handles
# between calls) is seen within this.
_STEP_MS = 100


def _record(line: bytes) -> Record:
    # Names may hold bytes that are no UTF-8, passed on as writers got them: kept as the
    # surrogates os.fsdecode makes of them.
    return json.loads(line.decode("utf-8", errors="surrogateescape"))


class _Records(Iterator[Record]):
    """Records one at a time from a handle of the tools library, closed at the end, by
    :meth:`close` or at the end of a ``with`` block."""

    _what = "records"

    def __init__(self, handle: int) -> None:
        self._handle: int | None = handle
        self._closing = False
        self._lock = threading.Lock()
        self._line = ctypes.c_char_p()
        self._line_ref = ctypes.byref(self._line)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __iter__(self) -> _Records:
        return self

    def __next__(self) -> Record:
        deadline = self._deadline()
        while True:
            # The lock is let go between the library's calls, so that close() and counts()
            # from another thread get their turn within one step of a wait.
            with self._lock:
                if self._handle is None or self._closing:
                    raise StopIteration
                status = self._step(self._handle, deadline)
                if status == 0:
                    return _record(self._line.value or b"")
                if status == _library.TOOLS_END and not self._ended(deadline):
                    continue
                error = None if status == _library.TOOLS_END else _tools.fail(status, TrafficError)
                self._close_handle()
            if error is not None:
                raise error
            raise StopIteration

    def close(self) -> None:
        """Ends the reading (and, for a trace, removes its socket), also while another thread
        iterates: that iteration then ends. Closing twice does nothing."""
        self._closing = True  # an iteration under way lets go of the lock at its next step
        with self._lock:
            self._close_handle()

    def __enter__(self) -> _Records:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 traceback: TracebackType | None) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            try:
                warnings.warn(f"{self._what} never closed", ResourceWarning, source=self, stacklevel=2)
                self.close()
            except Exception:  # the interpreter may be shutting down
                pass

    def _deadline(self) -> Optional[float]:
        """When a step of the iteration that begins now stops waiting (None: no end)."""
        return None

    def _step(self, handle: int, deadline: Optional[float]) -> int:
        """One call of the library for the next record: 0, TOOLS_END or a failure."""
        raise NotImplementedError

    def _ended(self, deadline: Optional[float]) -> bool:
        """Whether TOOLS_END ends the iteration (else the next step waits on)."""
        return True

    def _close_handle(self) -> None:
        raise NotImplementedError


class Trace(_Records):
    """The live traffic records of every program that uses the driver (this one too), from
    the moment it was made; see :func:`trace`."""

    _what = "a trace"

    def __init__(self, wait: Optional[float]) -> None:
        if wait is not None:
            if isinstance(wait, bool) or not isinstance(wait, (int, float)):
                raise TypeError(f"wait: a number of seconds (int or float) is needed, not {type(wait).__name__}")
            if not wait >= 0 or wait == float("inf"):
                raise ValueError(f'wait: "{wait}" is out of range: seconds from 0 on, or None for no end')
        self._wait = wait
        library = _library.tools()
        self._trace_next = library.velmarToolsTraceNext
        self._trace_close = library.velmarToolsTraceClose
        self._trace_counts = library.velmarToolsTraceCounts
        self._last_counts = TraceCounts(0, 0, 0)
        super().__init__(_tools.new_handle(library.velmarToolsTraceOpen, kind=TrafficError,
                                           context="traffic cannot be listened to"))

    def _deadline(self) -> Optional[float]:
        return None if self._wait is None else time.monotonic() + self._wait

    def _step(self, handle: int, deadline: Optional[float]) -> int:
        step = _STEP_MS
        if deadline is not None:
            step = max(0, min(step, int((deadline - time.monotonic()) * 1000)))
        return self._trace_next(handle, step, self._line_ref)

    def _ended(self, deadline: Optional[float]) -> bool:
        return deadline is not None and time.monotonic() >= deadline

    def counts(self) -> TraceCounts:
        """What this trace could not hand out so far, as `velmar trace` tells it at its end:
        records the senders dropped, datagrams refused (another user's) and datagrams that
        were no records. After the trace is closed, the counts it had then. May be called
        while another thread iterates."""
        handle = self._handle  # the library takes calls on one handle in turns: no lock here
        if handle is not None:
            try:
                self._keep_counts(self._read_counts(handle))
            except TrafficError:
                if self._handle is not None:
                    raise  # else it was closed meanwhile: the counts it had then
        return self._last_counts

    def _keep_counts(self, counts: TraceCounts) -> None:
        # The counts only grow: of two threads' readings the later one holds.
        self._last_counts = TraceCounts(*map(max, self._last_counts, counts))

    def _read_counts(self, handle: int) -> TraceCounts:
        values = [ctypes.c_int64() for _ in range(3)]
        status = self._trace_counts(handle, *(ctypes.byref(v) for v in values))
        if status != 0:
            raise _tools.fail(status, TrafficError)
        return TraceCounts(*(v.value for v in values))

    def _close_handle(self) -> None:
        if self._handle is not None:
            try:
                self._keep_counts(self._read_counts(self._handle))
            finally:
                self._trace_close(self._handle)
                self._handle = None


def trace(wait: Optional[float] = None) -> Trace:
    """Listens to live traffic, as `velmar trace` does, and returns the records as they come:
    an iterator of dicts, to use in a ``with`` block or to close (its socket is removed then).

    The records are those of the frames seen from this call on. ``wait``: the seconds to wait
    for the next record before the iteration ends (None: no end; Ctrl+C stops it as any
    Python loop). Raises TrafficError when the traffic folder cannot be used."""
    return Trace(wait)


class Capture(_Records):
    """The records of a capture file; see :func:`read_capture`."""

    _what = "a capture"

    def __init__(self, path: Union[str, bytes, "os.PathLike[str]"]) -> None:
        if not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"path: a file path is needed, not {type(path).__name__}")
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ValueError("path: a file path holds no NUL character")
        library = _library.tools()
        self._capture_next = library.velmarToolsCaptureNext
        self._capture_close = library.velmarToolsCaptureClose
        super().__init__(_tools.new_handle(library.velmarToolsCaptureOpen, encoded, kind=TrafficError))

    def _step(self, handle: int, deadline: Optional[float]) -> int:
        return self._capture_next(handle, self._line_ref)

    def _close_handle(self) -> None:
        if self._handle is not None:
            self._capture_close(self._handle)
            self._handle = None


def read_capture(path: Union[str, bytes, "os.PathLike[str]"]) -> Capture:
    """The records of a capture in JSON lines or pcapng (known by its first bytes, as
    `velmar trace -r` knows it), one dict a record, read as the iteration goes.

    Raises TrafficError: at once when the file cannot be read (``Status.TOOLS_CANNOT_READ``);
    during the iteration, at a line or packet that is no record (``Status.TOOLS_BAD_RECORD``,
    the message naming the file and the line or packet and why, as velmar says it), after
    the records before it."""
    return Capture(path)


__all__ = ["Capture", "Record", "Trace", "read_capture", "trace"]
