"""The port store: the workstation's communication devices, as velmarport keeps them.

The database is ``VELMARCOM_DB``, else ``$XDG_DATA_HOME/velmar/devices.db``, looked up at
each call.
"""

from __future__ import annotations

import builtins
import ctypes
import dataclasses
import threading

from . import _constants, _library
from .errors import Status, StoreError

_lock = threading.Lock()
_read_only: bool | None = None  # how the library uses the store now; None: as it started


@dataclasses.dataclass(frozen=True)
class Device:
    """One device of the store. ``card_type`` is the card's name ("ARCNET", "TQ3", "TQ2",
    "TQ9", "TQ7") as velmarport's Inspect shows it, or None for a code it does not know;
    ``card_code`` is the code the record holds. ``port_name`` is read as 8-bit characters."""

    index: int
    port_name: str
    card_type: str | None
    card_code: int
    io_port_address: int
    io_port_count: int
    memory_address: int
    memory_count: int
    reset_port_address: int
    reset_port_count: int


def _card_type(code: int, port_count: int) -> str | None:
    # Of the card types that share a code, the one whose port count the record has, else the first.
    first = None
    for name, stored, count in _constants.CARD_TYPES:
        if stored != code:
            continue
        if count == port_count:
            return name
        first = first or name
    return first


def _device(index: int, record: _library.DeviceRecord) -> Device:
    name = bytes(record.PortName)  # up to its NUL, or the whole field when it has none
    return Device(
        index=index,
        port_name=name.decode("latin-1"),
        card_type=_card_type(record.CardType, record.ioPortCount),
        card_code=record.CardType,
        io_port_address=record.ioPortAddress,
        io_port_count=record.ioPortCount,
        memory_address=record.MemoryAddress,
        memory_count=record.MemoryCount,
        reset_port_address=record.ResetPortAddress,
        reset_port_count=record.ResetPortCount,
    )


def _use(library: ctypes.CDLL, read_only: bool) -> None:
    # Switching makes the library open the database afresh: only when it changes.
    global _read_only
    if _read_only is not read_only:
        library.velmarComSetReadOnly(1 if read_only else 0)
        _read_only = read_only


def list() -> builtins.list[Device]:
    """Every device of the store, in the order of its index. The store is only read: one the
    user may not write is read as well, and one that does not exist holds no devices (and is
    not made). Raises StoreError when the store cannot be read."""
    library = _library.store()
    devices: builtins.list[Device] = []
    record = _library.DeviceRecord()
    with _lock:
        _use(library, read_only=True)
        while True:
            status = library.velmarComGetDevice(len(devices), ctypes.byref(record))
            if status == Status.STORE_NO_DEVICE:
                return devices
            if status != 0:
                detail = _library.words(library.velmarComLastErrorMessage())
                raise StoreError(status, detail, context="the port store cannot be read")
            devices.append(_device(len(devices), record))
