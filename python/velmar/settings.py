"""A port's line settings: the message format, the data verification, the baud rate, the
time-out and the retries, checked, with velmar's defaults for what is not given.

The driver opens a port with one set of settings, whichever protocol is then spoken on it:
a port opened for Tavix commands takes Nimbal commands as well, in the port's format. So
the defaults are chosen by the protocol named when the port is opened, as `velmar tavix`
and `velmar nimbal` choose theirs (see ``DEFAULTS``).
"""

from __future__ import annotations

import dataclasses
import enum
from typing import Union

from . import _constants, checks
from .port_names import PortAddress, PortKind

_FORMAT_CODES = dict(_constants.FORMATS)

#: The baud rates the driver opens a port with.
BAUD_RATES: tuple[int, ...] = tuple(_constants.BAUD_RATES)

#: The protocols whose velmar command gives its defaults: {"tavix": {...}, "nimbal": {...}},
#: each with "tq3_baud" (a TQ3 card's port), "com_baud" (a COM port or a device), "timeout",
#: "retries", "format" and "verify".
DEFAULTS: dict[str, dict[str, float]] = {name: dict(values) for name, values in _constants.DEFAULTS.items()}


class Format(enum.IntEnum):
    """A port's message format."""

    BINARY = _FORMAT_CODES["binary"]
    ASCII = _FORMAT_CODES["ascii"]
    TAVIX = _FORMAT_CODES["tavix"]


class Verify(enum.IntEnum):
    """A port's data verification."""

    CHECKSUM256 = _constants.VERIFY_CHECKSUM256
    CRC16 = _constants.VERIFY_CRC16


FormatChoice = Union[Format, int, str]
VerifyChoice = Union[Verify, int, str]


@dataclasses.dataclass(frozen=True)
class PortSettings:
    """What a port is opened with. ``timeout`` is in seconds; ``retries`` the attempts made
    after a failed one."""

    baud: int
    format: Format
    verify: Verify
    timeout: float
    retries: int


def _choice(value: object, name: str, kind: type[enum.IntEnum], words: str) -> enum.IntEnum:
    """A member of ``kind`` by itself, by its code, or by its name in any case ("binary",
    "CRC16", "checksum 256")."""
    if isinstance(value, str):
        key = value.replace(" ", "").replace("-", "").replace("_", "").upper()
        if key in kind.__members__:
            return kind[key]
        raise ValueError(f'{name}: "{value}" is not allowed: {words}')
    code = checks.allowed(value, name, lambda number: number in kind._value2member_map_, words)
    return kind(code)


def protocol_defaults(protocol: object) -> dict[str, float]:
    """The defaults of velmar's command for ``protocol`` ("tavix" or "nimbal")."""
    if not isinstance(protocol, str):
        raise TypeError(f"protocol: a str is needed, not {type(protocol).__name__}")
    defaults = DEFAULTS.get(protocol.lower())
    if defaults is None:
        raise ValueError(f'protocol: "{protocol}" is not allowed: {" or ".join(DEFAULTS)}')
    return defaults


def resolve(
    port: PortAddress,
    protocol: object,
    baud: object,
    format: object,
    verify: object,
    timeout: object,
    retries: object,
) -> PortSettings:
    """The settings, each checked; None takes the protocol's default (the baud rate's differs
    between a TQ3 card's port and the others)."""
    defaults = protocol_defaults(protocol)
    baud_words = "one of " + ", ".join(str(rate) for rate in BAUD_RATES)
    if baud is None:
        baud = defaults["tq3_baud"] if port.kind is PortKind.TQ3 else defaults["com_baud"]
    # In velmar's order, so that the first wrong one is told as velmar tells it.
    checked_baud = checks.allowed(baud, "baud", lambda rate: rate in BAUD_RATES, baud_words)
    checked_format = _choice(defaults["format"] if format is None else format, "format", Format,
                             _constants.FORMAT_CODES_TEXT)
    checked_verify = _choice(defaults["verify"] if verify is None else verify, "verify", Verify,
                             _constants.VERIFY_CODES_TEXT)
    checked_retries = checks.allowed(defaults["retries"] if retries is None else retries, "retries",
                                     lambda count: 0 <= count <= _constants.MAX_RETRIES,
                                     f"from 0 to {_constants.MAX_RETRIES}")
    checked_timeout = checks.seconds(defaults["timeout"] if timeout is None else timeout, "timeout",
                                     _constants.MAX_TIMEOUT_SECONDS)
    return PortSettings(baud=checked_baud, format=Format(checked_format), verify=Verify(checked_verify),
                        timeout=checked_timeout, retries=checked_retries)
