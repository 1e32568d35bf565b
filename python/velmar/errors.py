"""The exceptions the package raises for a failed status, the statuses by name, and their
texts (velmarerr's, the same that every Velmar program shows)."""

from __future__ import annotations

import ctypes
import enum

from . import _constants, _library

#: Every status of the driver, the brains and the port store, by its C name without the
#: library's prefix (the store's with STORE_ in its place): ``Status.TIMEOUT`` is -27,
#: ``Status.BRAIN_BUSY`` -8, ``Status.STORE_NO_DEVICE`` -129.
Status = enum.IntEnum("Status", _constants.STATUSES, module=__name__)

_INT16 = range(-(2**15), 2**15)


def status_text(status: int) -> str:
    """The text of ``status``, as velmarerr gives it ("Time-out: no answer from the brain");
    a status it does not know gets words that name it."""
    if isinstance(status, bool) or not isinstance(status, int):
        raise TypeError(f"status: an int is needed, not {type(status).__name__}")
    if status not in _INT16:
        raise ValueError(f'status: "{status}" does not fit in 16 bits')
    convert = _library.texts().VelmarErrorAsString
    length = ctypes.c_int32(0)
    room = 128
    for _ in range(2):  # a text longer than the room: the room it needs, once
        buffer = ctypes.create_string_buffer(room)
        convert(status, buffer, room, ctypes.byref(length))
        if 0 < length.value <= room:
            break
        room = max(length.value, 1)
    return buffer.value.decode("utf-8", errors="replace")


class VelmarError(Exception):
    """A call of the driver or the port store that returned a failed status.

    ``status`` is the status (a negative number), ``text`` its text, ``detail`` the
    system's or the database's own words for the failure ("" when they have none)."""

    def __init__(self, status: int, detail: str = "", context: str = "") -> None:
        self.status = int(status)
        self._context = context
        self.text = status_text(status)
        self.detail = detail
        message = f"status {status} ({self.text})"
        if context:
            message = f"{context}: {message}"
        if detail:
            message = f"{message}: {detail}"
        super().__init__(message)

    def __reduce__(self) -> tuple[type, tuple[int, str, str]]:
        return (type(self), (self.status, self.detail, self._context))


class BrainError(VelmarError):
    """The brain answered with an error status (-1 to -8): it got the command and refused it."""


class DriverError(VelmarError):
    """The driver's own failure: the port could not be opened, no answer came (``Status.TIMEOUT``),
    the answer failed its verification, the port is closed (``Status.BAD_HANDLE``), ..."""


class StoreError(VelmarError):
    """The port store could not be used (its database cannot be opened or read, ...), or an
    import was refused (``Status.TOOLS_BAD_DOCUMENT``, ``TOOLS_DUPLICATE_DEVICE``, ...): then
    ``detail`` is velmar's reason, naming the devices."""


class TrafficError(VelmarError):
    """Traffic could not be listened to (``Status.TOOLS_CANNOT_LISTEN``), a capture could not be
    read (``TOOLS_CANNOT_READ``) or holds what is no traffic record (``TOOLS_BAD_RECORD``):
    ``detail`` is velmar's message, naming the file and its line or packet."""


def exchange_error(status: int, detail: str) -> VelmarError:
    """The exception for an exchange that returned ``status``."""
    if _constants.BRAIN_ERROR_LOWEST <= status <= _constants.BRAIN_ERROR_HIGHEST:
        return BrainError(status, detail)
    return DriverError(status, detail)
