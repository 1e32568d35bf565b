"""velmar.store.export and velmar.store.import_: velmar's document to the byte, a round trip
from one store to another, and imports refused with velmar's reason, changing nothing."""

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


def _record(name: bytes, card: int, io: int, reset: int = 0) -> str:
    return _RECORD.pack(0, io, 8, 0, 0, reset, 1 if reset else 0, card, name).hex()


def _document(*records: str, **changes: Any) -> str:
    return json.dumps({"format": "velmar-port-store", "version": 1,
                       "devices": [{"record": record} for record in records], **changes})


COM3 = _record(b"COM3", 6, 0x2E0)
TQ2 = _record(b"TQ2 300", 12, 0x300, reset=0x320)
TQ3 = _record(b"TQ3 340", 7, 0x340)


def _use_store(monkeypatch: pytest.MonkeyPatch, path: Path) -> None:
    monkeypatch.setenv("VELMARCOM_DB", str(path))


def test_a_round_trip_to_another_store(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    velmar.store.import_(_document(COM3, TQ2))
    velmar.store.import_(_document(TQ3).encode())  # behind the others
    exported = velmar.store.export()
    shown = run_velmar("store", "export", "-")
    assert shown.returncode == 0, shown.stderr
    assert exported == shown.stdout
    assert [d.port_name for d in velmar.store.list()] == ["COM3", "TQ2 300", "TQ3 340"]

    velmar.store.export_to(tmp_path / "devices.json")
    _use_store(monkeypatch, tmp_path / "other.db")
    velmar.store.import_from(tmp_path / "devices.json")
    assert velmar.store.export() == exported

    # In place of all of them.
    velmar.store.import_(_document(TQ3), replace=True)
    assert [d.port_name for d in velmar.store.list()] == ["TQ3 340"]


# (the document, the status of the refusal)
REFUSED = [
    ("not JSON", velmar.Status.TOOLS_BAD_DOCUMENT),
    (_document(COM3, format="something else"), velmar.Status.TOOLS_BAD_DOCUMENT),
    (_document("00" * 591), velmar.Status.TOOLS_BAD_DOCUMENT),
    (_document(COM3, COM3), velmar.Status.TOOLS_DUPLICATE_DEVICE),
    (_document(TQ2), velmar.Status.TOOLS_DUPLICATE_DEVICE),  # one the store holds
    (_document(*[_record(f"COM{n}".encode(), 6, 0x100 * n) for n in range(4, 13)]),
     velmar.Status.TOOLS_TOO_MANY_DEVICES),
]


@pytest.mark.parametrize(("document", "status"), REFUSED)
def test_a_refused_import_changes_nothing(tmp_path: Path, document: str, status: int) -> None:
    velmar.store.import_(_document(COM3, TQ2))
    before = velmar.store.export()
    with pytest.raises(velmar.StoreError) as raised:
        velmar.store.import_(document)
    assert raised.value.status == status
    assert velmar.store.export() == before
    # velmar gives the same reason.
    (tmp_path / "document.json").write_text(document)
    shown = run_velmar("store", "import", str(tmp_path / "document.json"))
    assert shown.returncode == 1
    assert raised.value.detail and raised.value.detail in shown.stderr
    assert str(raised.value).startswith("the devices are not imported: ")
    assert velmar.store.export() == before


def test_a_store_that_cannot_be_read() -> None:
    Path(os.environ["VELMARCOM_DB"]).write_bytes(b"no database, " * 100)
    for call in (velmar.store.export, lambda: velmar.store.import_(_document(COM3))):
        with pytest.raises(velmar.StoreError) as raised:
            call()
        assert raised.value.status in {s for s in velmar.Status if s.name.startswith("STORE_")}
    assert Path(os.environ["VELMARCOM_DB"]).read_bytes() == b"no database, " * 100


@pytest.mark.parametrize(("arguments", "error"), [
    ((None,), TypeError), ((_document(COM3) + "\0",), ValueError), ((_document(COM3), 1), TypeError)])
def test_arguments_the_import_refuses(arguments: tuple[Any, ...], error: type[Exception]) -> None:
    document, *replace = arguments
    with pytest.raises(error):
        velmar.store.import_(document, **({"replace": replace[0]} if replace else {}))
    assert velmar.store.list() == []
