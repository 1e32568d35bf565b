"""The names of ports, in every spelling the programs take: "COM1" and "com1"; "TQ3 340",
"tq3 2e8" and "TQ3:340" (blanks or one colon between the card and its hexadecimal I/O
address); or a serial device by its path ("/dev/ttyUSB0")."""

from __future__ import annotations

import dataclasses
import enum
import os

from ctypes import byref, c_char_p, c_int32

from ._library import tools, words


class PortKind(enum.Enum):
    COM = "COM"
    TQ3 = "TQ3"
    DEVICE = "device"


@dataclasses.dataclass(frozen=True)
class PortAddress:
    """Where a port is: a COM port by its number, a TQ3 card's port by its I/O address, or a
    device by its path."""

    kind: PortKind
    number: int = 0  # the COM port's number or the I/O address
    device: bytes = b""  # the device's path

    def __str__(self) -> str:
        if self.kind is PortKind.COM:
            return f"COM{self.number}"
        if self.kind is PortKind.TQ3:
            return f"TQ3 {self.number:X}"
        return os.fsdecode(self.device)


# velmartools.h's VELMARTOOLS_PORT_ kinds.
_KINDS = {1: PortKind.COM, 2: PortKind.TQ3}
_TOOLS_PORT_DEVICE = 3


def _port_name(text: str) -> PortAddress:
    """Reads a port as velmar's --port does, with velmar's own reader (libvelmartools)."""
    kind, number, device = c_int32(), c_int32(), c_char_p()
    lib = tools()
    if lib.velmarToolsReadPort(os.fsencode(text), byref(kind), byref(number), byref(device)) != 0:
        message = words(lib.velmarToolsLastErrorMessage())
        # velmar names its option; the caller here passed the argument `port`.
        raise ValueError(message[2:] if message.startswith("--port: ") else message)
    if kind.value == _TOOLS_PORT_DEVICE:
        return PortAddress(PortKind.DEVICE, device=device.value or b"")
    return PortAddress(_KINDS[kind.value], number.value)


def read_port(port: object) -> PortAddress:
    """The port named by ``port``: a name in any spelling, or a device path (a str starting
    with "/", or a path-like object such as a pathlib.Path)."""
    if not isinstance(port, (str, bytes, os.PathLike)):
        raise TypeError(f"port: a port name or a device path is needed, not {type(port).__name__}")
    text = os.fsdecode(os.fspath(port))
    if "\0" in text:
        raise ValueError("port: a port name or a device path holds no NUL character")
    if isinstance(port, os.PathLike):  # a path, whatever it reads like
        return PortAddress(PortKind.DEVICE, device=os.fsencode(text))
    return _port_name(text)
