"""Loading the C libraries with ctypes, each once, with the signature of every function the
package calls.

A copy of the package in a build tree loads the libraries from the build's folder; an
installed one by their sonames (libvelmarnrd.so.1, ...), as the dynamic loader finds them.
"""

from __future__ import annotations

import ctypes
import functools
import os
from ctypes import POINTER, c_char_p, c_float, c_int16, c_int32, c_int64

from . import _build_config, _constants


class DeviceRecord(ctypes.Structure):
    """One device of the port store, as velmarcom.h lays it out (592 bytes)."""

    _fields_ = [
        ("DeviceIndex", c_int32),
        ("ioPortAddress", c_int32),
        ("ioPortCount", c_int32),
        ("MemoryAddress", c_int32),
        ("MemoryCount", c_int32),
        ("Reserved20", ctypes.c_uint8 * 36),
        ("ResetPortAddress", c_int32),
        ("ResetPortCount", c_int32),
        ("Reserved64", ctypes.c_uint8 * 8),
        ("CardType", c_int32),
        ("Reserved76", ctypes.c_uint8 * 4),
        ("PortName", ctypes.c_char * 512),
    ]


if ctypes.sizeof(DeviceRecord) != _constants.RECORD_SIZE:
    raise ImportError(f"velmar: a device record is {_constants.RECORD_SIZE} bytes, not {ctypes.sizeof(DeviceRecord)}")


def _sanitizer_runtime_loaded(runtime: str) -> bool:
    name = os.path.basename(runtime)
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            return any(name in line for line in maps)
    except OSError:
        return True  # cannot tell: let the loader say


def _load(name: str) -> ctypes.CDLL:
    soname = f"lib{name}.so.{_build_config.SOVERSION}"
    path = os.path.join(_build_config.LIBRARY_FOLDER, soname) if _build_config.LIBRARY_FOLDER else soname
    runtime = _build_config.SANITIZER_RUNTIME
    # Loaded into a process without its sanitizer's run-time, such a library ends the process.
    if runtime and not _sanitizer_runtime_loaded(runtime):
        raise OSError(
            f"velmar: {path} is built with AddressSanitizer: start Python with "
            f"LD_PRELOAD={runtime} and ASAN_OPTIONS=detect_leaks=0, or use a build without sanitizers"
        )
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        raise OSError(f"velmar: cannot load {path}: {error}") from error


def _declare(library: ctypes.CDLL, name: str, restype: object, *argtypes: object) -> None:
    function = getattr(library, name)
    function.restype = restype
    function.argtypes = list(argtypes)


_OPEN_SETTINGS = (c_int32, c_float, c_int32, c_int32, c_int32)  # baud, time-out, retries, format, verify


@functools.cache
def driver() -> ctypes.CDLL:
    """libvelmarnrd: the serial driver."""
    lib = _load("velmarnrd")
    _declare(lib, "velmarNrdPortOpenTQ3", c_int16, POINTER(c_int32), c_int32, *_OPEN_SETTINGS)
    _declare(lib, "velmarNrdPortOpenWinApi", c_int16, POINTER(c_int32), c_int32, *_OPEN_SETTINGS)
    _declare(lib, "velmarNrdPortOpenDevice", c_int16, POINTER(c_int32), c_char_p, *_OPEN_SETTINGS)
    _declare(lib, "velmarNrdPortClose", c_int16, c_int32)
    values = POINTER(c_int32)
    _declare(lib, "SendTavix", c_int16, c_int32, c_int32, c_int32, values, values, values)
    _declare(lib, "SendNIO", c_int16, c_int32, c_int32, c_int32, values, values, values)
    _declare(lib, "velmarNrdLastExchange", c_int16, c_int32, POINTER(c_int32), POINTER(c_int64))
    _declare(lib, "velmarNrdLastErrorMessage", c_char_p)
    return lib


@functools.cache
def texts() -> ctypes.CDLL:
    """libvelmarerr: the statuses' texts."""
    lib = _load("velmarerr")
    _declare(lib, "VelmarErrorAsString", c_int16, c_int16, c_char_p, c_int32, POINTER(c_int32))
    return lib


@functools.cache
def store() -> ctypes.CDLL:
    """libvelmarcom: the port store."""
    lib = _load("velmarcom")
    _declare(lib, "velmarComGetDevice", c_int16, c_int32, POINTER(DeviceRecord))
    _declare(lib, "velmarComSetReadOnly", c_int16, c_int32)
    _declare(lib, "velmarComLastErrorMessage", c_char_p)
    return lib


@functools.cache
def tools() -> ctypes.CDLL:
    """libvelmartools: live traffic, captures, the port store's export and import, and a
    poll's statistics, as velmar gives them."""
    lib = _load("velmartools")
    text = POINTER(c_char_p)
    handle = POINTER(c_int32)
    _declare(lib, "velmarToolsLastErrorMessage", c_char_p)
    _declare(lib, "velmarToolsTraceOpen", c_int16, handle)
    _declare(lib, "velmarToolsTraceNext", c_int16, c_int32, c_int32, text)
    _declare(lib, "velmarToolsTraceClose", c_int16, c_int32)
    _declare(lib, "velmarToolsCaptureOpen", c_int16, c_char_p, handle)
    _declare(lib, "velmarToolsCaptureNext", c_int16, c_int32, text)
    _declare(lib, "velmarToolsCaptureClose", c_int16, c_int32)
    _declare(lib, "velmarToolsStoreExport", c_int16, text)
    _declare(lib, "velmarToolsStoreImport", c_int16, c_char_p, c_int32)
    _declare(lib, "velmarToolsStatsNew", c_int16, handle)
    _declare(lib, "velmarToolsStatsAdd", c_int16, c_int32, c_int16, c_int32, c_int64)
    _declare(lib, "velmarToolsStatsSummary", c_int16, c_int32, c_int32, text)
    _declare(lib, "velmarToolsStatsFree", c_int16, c_int32)
    _declare(lib, "velmarToolsTraceCounts", c_int16, c_int32, POINTER(c_int64), POINTER(c_int64),
             POINTER(c_int64))
    _declare(lib, "velmarToolsReadPort", c_int16, c_char_p, handle, handle, text)
    return lib


#: What velmartools returns when no record came in time, or a capture ended.
TOOLS_END = 1


def words(text: bytes | None) -> str:
    """A C library's message (the system's or the database's words) as text."""
    return (text or b"").decode("utf-8", errors="replace")
