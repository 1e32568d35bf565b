"""velmar.store.list() on a port store in a temporary file (VELMARCOM_DB), filled by
`velmar store import` and read as `velmar store export` reads it."""

from __future__ import annotations

import json
import os
import struct
from pathlib import Path
from typing import Any

import pytest

import velmar
from conftest import run_velmar

# ioPortAddress, ioPortCount, MemoryAddress, MemoryCount, ResetPortAddress, ResetPortCount,
# CardType and PortName of a 592-byte record (velmarcom.h).
_RECORD = struct.Struct("<i4i36x2i8xi4x512s")
assert _RECORD.size == 592


def _record(name: bytes, card: int, io: tuple[int, int], memory: tuple[int, int] = (0, 0),
            reset: tuple[int, int] = (0, 0)) -> bytes:
    return _RECORD.pack(0, *io, *memory, *reset, card, name)


# (record, the device the package reads from it)
DEVICES = [
    (_record(b"COM3", 6, (0x2E0, 9), memory=(0xD0000, 2048)),
     velmar.store.Device(0, "COM3", "ARCNET", 6, 0x2E0, 9, 0xD0000, 2048, 0, 0)),
    (_record(b"TQ2 300", 12, (0x300, 64), reset=(0x320, 1)),
     velmar.store.Device(1, "TQ2 300", "TQ2", 12, 0x300, 64, 0, 0, 0x320, 1)),
    (_record("Mühle".encode("latin-1"), 12, (0x350, 6), reset=(0x356, 0)),
     velmar.store.Device(2, "Mühle", "TQ9", 12, 0x350, 6, 0, 0, 0x356, 0)),
    # A code no card type has, and negative numbers.
    (_record(b"odd", 99, (-1, -2), memory=(-(2**31), 2**31 - 1)),
     velmar.store.Device(3, "odd", None, 99, -1, -2, -(2**31), 2**31 - 1, 0, 0)),
    # A name with no NUL in its 512 bytes is read to the end of the record.
    (_record(b"N" * 512, 7, (0x340, 8)),
     velmar.store.Device(4, "N" * 512, "TQ3", 7, 0x340, 8, 0, 0, 0, 0)),
]


def _import(records: list[bytes], folder: Path) -> None:
    document = folder / "devices.json"
    document.write_text(json.dumps({"format": "velmar-port-store", "version": 1,
                                    "devices": [{"record": record.hex()} for record in records]}))
    imported = run_velmar("store", "import", str(document))
    assert imported.returncode == 0, imported.stderr


def test_the_devices_as_velmar_exports_them(tmp_path: Path) -> None:
    _import([record for record, _ in DEVICES], tmp_path)
    devices = velmar.store.list()
    assert devices == [device for _, device in DEVICES]

    exported = run_velmar("store", "export", "-")
    assert exported.returncode == 0, exported.stderr
    seen: list[dict[str, Any]] = json.loads(exported.stdout)["devices"]
    assert [(d.index, d.port_name, d.card_code, d.card_type or "") for d in devices] == \
        [(e["index"], e["port_name"], e["card_type"], e["card"]) for e in seen]


def test_the_store_is_looked_up_at_each_call(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    _import([DEVICES[0][0]], tmp_path)
    assert [d.port_name for d in velmar.store.list()] == ["COM3"]
    other = tmp_path / "other"
    other.mkdir()
    monkeypatch.setenv("VELMARCOM_DB", str(other / "devices.db"))
    _import([DEVICES[1][0], DEVICES[2][0]], other)
    assert [d.port_name for d in velmar.store.list()] == ["TQ2 300", "Mühle"]


def test_a_store_that_does_not_exist_is_empty_and_not_made() -> None:
    assert velmar.store.list() == []
    assert not Path(os.environ["VELMARCOM_DB"]).exists()


def test_a_damaged_store_is_a_store_error() -> None:
    Path(os.environ["VELMARCOM_DB"]).write_bytes(b"no database, " * 100)
    with pytest.raises(velmar.StoreError) as raised:
        velmar.store.list()
    shown = run_velmar("store", "list")
    assert shown.returncode == 1
    assert f"status {raised.value.status} ({raised.value.text})" in shown.stderr
    assert raised.value.detail
    assert str(raised.value).startswith("the port store cannot be read: ")
