"""The port store: the workstation's communication devices, as velmarport keeps them; read
(``list``), and moved between workstations in the document `velmar store export` writes
(``export``, ``import_``, and their files ``export_to`` and ``import_from``).

The database is ``VELMARCOM_DB``, else ``$XDG_DATA_HOME/velmar/devices.db``, looked up at
each call.
"""

from __future__ import annotations

import builtins
import ctypes
import dataclasses
import os
import threading
from typing import Union

from . import _constants, _library, _tools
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


def export() -> str:
    """The store as the JSON document `velmar store export` writes, to the byte: every byte of
    every device. Raises StoreError when the store cannot be read."""
    document = ctypes.c_char_p()
    with _lock:
        _use(_library.store(), read_only=True)  # as list(): a store that does not exist is not made
        status = _library.tools().velmarToolsStoreExport(ctypes.byref(document))
    if status != 0:
        raise _tools.fail(status, StoreError, context="the port store cannot be exported")
    return (document.value or b"").decode("utf-8")


def import_(document: Union[str, bytes], *, replace: bool = False) -> None:
    """Imports the devices of ``document`` (a document :func:`export` or `velmar store export`
    made) as `velmar store import` does: all or nothing, behind the store's devices, or with
    ``replace`` in place of all of them (velmar's --replace).

    Raises StoreError, changing nothing, when velmar refuses it: ``Status.TOOLS_BAD_DOCUMENT``
    (no port store export), ``TOOLS_TOO_MANY_DEVICES``, ``TOOLS_DUPLICATE_DEVICE`` (a name or
    an address twice, both devices named in the message), or a status of the store (it cannot
    be written; ``STORE_BUSY`` when another program changed it meanwhile)."""
    if isinstance(document, str):
        encoded = document.encode("utf-8", errors="surrogateescape")
    elif isinstance(document, (bytes, bytearray)):
        encoded = bytes(document)
    else:
        raise TypeError(f"document: a str is needed, not {type(document).__name__}")
    if b"\0" in encoded:
        raise ValueError("document: a port store export holds no NUL character")
    if not isinstance(replace, bool):
        raise TypeError(f"replace: a bool is needed, not {type(replace).__name__}")
    with _lock:
        _use(_library.store(), read_only=False)
        status = _library.tools().velmarToolsStoreImport(encoded, 1 if replace else 0)
    if status != 0:
        raise _tools.fail(status, StoreError, context="the devices are not imported")


Path = Union[str, bytes, "os.PathLike[str]"]


def export_to(path: Path) -> None:
    """Writes :func:`export`'s document to the file ``path`` (made, or replaced whole)."""
    document = export()
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(document)


def import_from(path: Path, *, replace: bool = False) -> None:
    """Imports the document in the file ``path``, as :func:`import_` does."""
    with open(path, "rb") as file:
        import_(file.read(), replace=replace)
