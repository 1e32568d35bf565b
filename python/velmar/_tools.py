"""Calls of the tools library (libvelmartools): its handles, and its failures as exceptions
with the library's own message."""

from __future__ import annotations

import ctypes
from typing import Callable

from . import _library
from .errors import VelmarError


def fail(status: int, kind: Callable[..., VelmarError] = VelmarError, context: str = "") -> VelmarError:
    """The exception for ``status``, with the library's message of this thread's last failure
    (read it before the next call)."""
    detail = _library.words(_library.tools().velmarToolsLastErrorMessage())
    return kind(status, detail, context=context)


def new_handle(opening: Callable[..., int], *arguments: object,
               kind: Callable[..., VelmarError] = VelmarError, context: str = "") -> int:
    """Opens a handle with ``opening(*arguments, &handle)``; raises ``kind`` when it fails."""
    handle = ctypes.c_int32(0)
    status = opening(*arguments, ctypes.byref(handle))
    if status != 0:
        raise fail(status, kind, context)
    return handle.value
