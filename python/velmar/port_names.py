"""The names of ports, in every spelling the programs take: "COM1" and "com1"; "TQ3 340",
"tq3 2e8" and "TQ3:340" (blanks or one colon between the card and its hexadecimal I/O
address); or a serial device by its path ("/dev/ttyUSB0")."""

from __future__ import annotations

import dataclasses
import enum
import os

from .checks import INT32_MAX

_DECIMAL_DIGITS = "0123456789"
_HEXADECIMAL_DIGITS = "0123456789abcdefABCDEF"
_BLANKS = " \t\r"

_NO_PORT = "is no port (COM<n>, TQ3 <hexadecimal address> or TQ3:<address>, or a device path)"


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


def _port_number(digits: str, base: int) -> int | None:
    allowed = _DECIMAL_DIGITS if base == 10 else _HEXADECIMAL_DIGITS
    if not 0 < len(digits) <= 8 or any(c not in allowed for c in digits):
        return None
    value = int(digits, base)
    return value if 0 < value <= INT32_MAX else None


def _starts_with(text: str, prefix: str) -> bool:
    return len(text) > len(prefix) and text[: len(prefix)].isascii() and text[: len(prefix)].upper() == prefix


def _port_name(text: str) -> PortAddress | None:
    if _starts_with(text, "COM"):
        number = _port_number(text[3:], 10)
        if number is not None:
            return PortAddress(PortKind.COM, number)
    if _starts_with(text, "TQ3"):
        address = text[3:]
        if address.startswith(":"):
            address = address[1:]
        else:
            trimmed = address.strip(_BLANKS)
            if len(trimmed) == len(address):
                return None  # neither a colon nor a blank between
            address = trimmed
        number = _port_number(address, 16)
        if number is not None:
            return PortAddress(PortKind.TQ3, number)
    return None


def read_port(port: object) -> PortAddress:
    """The port named by ``port``: a name in any spelling, or a device path (a str starting
    with "/", or a path-like object such as a pathlib.Path)."""
    if not isinstance(port, (str, bytes, os.PathLike)):
        raise TypeError(f"port: a port name or a device path is needed, not {type(port).__name__}")
    text = os.fsdecode(os.fspath(port))
    if "\0" in text:
        raise ValueError("port: a port name or a device path holds no NUL character")
    if text.startswith("/"):
        return PortAddress(PortKind.DEVICE, device=os.fsencode(text))
    name = _port_name(text)
    if name is None:
        raise ValueError(f'port: "{text}" {_NO_PORT}')
    return name
