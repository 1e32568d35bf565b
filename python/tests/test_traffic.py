"""velmar.trace and velmar.read_capture: the records velmar gives, live and from captures in
both forms, a capture's bad line told as velmar tells it, and the trace's socket removed."""

from __future__ import annotations

import json
import os
import signal
import socket
import threading
from pathlib import Path
from typing import Any

import pytest

import velmar
from conftest import run_velmar
from velmar.testing import Brain

WAIT_SECONDS = 20

# The records of _exchanges_traced: (direction, kind, attempt, status).
TRACED = [
    ("tx", "T", 1, None), ("rx", "t", 1, 0),
    ("tx", "N", 1, None), ("rx", "n", 1, -6),
    ("tx", "T", 1, None), ("rx", None, 1, velmar.Status.TIMEOUT),
    ("tx", "T", 2, None), ("rx", "t", 2, 0),
]


def _exchanges_traced() -> list[dict[str, Any]]:
    """The records of a few exchanges (an answer, a brain error, a time-out) of this process."""
    with Brain() as brain, velmar.trace(wait=WAIT_SECONDS) as records:
        with velmar.open_port(brain.path, retries=1) as port:
            port.tavix(5, 1, positions=[1], info=[42])
            brain.fail_next(status=-6)
            with pytest.raises(velmar.BrainError):
                port.nimbal(5, 2)
            brain.fail_next(kind="silent")
            port.tavix(5, 2)  # answered at the second attempt
        traced = []
        for record in records:
            if record["pid"] == os.getpid():
                traced.append(record)
            if len(traced) == len(TRACED):
                return traced
    raise AssertionError(f"the trace ended after {traced}")


@pytest.fixture(scope="module")
def captures(tmp_path_factory: pytest.TempPathFactory) -> tuple[list[dict[str, Any]], Path, Path]:
    """The records, and captures of them in JSON lines and in pcapng (written by velmar)."""
    folder = tmp_path_factory.mktemp("captures")
    for name in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"):
        (folder / name).mkdir(mode=0o700)
    with pytest.MonkeyPatch.context() as monkeypatch:
        monkeypatch.setenv("XDG_RUNTIME_DIR", str(folder / "XDG_RUNTIME_DIR"))
        monkeypatch.setenv("XDG_CONFIG_HOME", str(folder / "XDG_CONFIG_HOME"))
        records = _exchanges_traced()
    lines = folder / "capture.jsonl"
    lines.write_text("".join(json.dumps(record) + "\n" for record in records))
    pcapng = folder / "capture.pcapng"
    written = run_velmar("trace", "-r", str(lines), "-w", str(pcapng))
    assert written.returncode == 0, written.stderr
    return records, lines, pcapng


def test_the_trace_sees_every_attempt(captures: tuple[list[dict[str, Any]], Path, Path]) -> None:
    records = captures[0]
    assert [(r["direction"], r["kind"], r["attempt"], r["status"]) for r in records] == TRACED
    # A time-out read no frame: no address.
    assert [r["address"] for r in records] == [5, 5, 5, 5, 5, None, 5, 5]
    assert {r["port"] for r in records} == {records[0]["port"]}


@pytest.mark.parametrize("form", ["jsonl", "pcapng"])
def test_a_capture_reads_as_velmar_reads_it(captures: tuple[list[dict[str, Any]], Path, Path], form: str) -> None:
    records, lines, pcapng = captures
    path = lines if form == "jsonl" else pcapng
    shown = run_velmar("trace", "-r", str(path), "--json")
    assert shown.returncode == 0, shown.stderr
    with velmar.read_capture(path) as capture:
        read = list(capture)
    assert read == [json.loads(line) for line in shown.stdout.splitlines()]
    assert read == records
    assert capture.closed


GOOD = ('{"time":"2026-12-13T15:20:01.008158Z","port":"COM1","direction":"tx","attempt":1,'
        '"bytes":"0154","kind":"T","address":5}')

# (the second line of a capture, a piece of the reason velmar gives)
BAD_LINES = [
    ("{", "not JSON"),
    ("[1, 2]", "not a JSON object"),
    (GOOD.replace('"T"', '"X"'), '"kind" is not'),
    (GOOD.replace('"0154"', '"01ab"'), "upper-case hexadecimal"),
    (GOOD.replace('"attempt":1,', ""), "attempt"),
    (GOOD.replace('"address":5', '"address":5.0'), "address"),
]


@pytest.mark.parametrize(("line", "reason"), BAD_LINES)
def test_a_bad_line_is_velmars_message(tmp_path: Path, line: str, reason: str) -> None:
    path = tmp_path / "bad.jsonl"
    path.write_text(f"{GOOD}\n{line}\n{GOOD}\n")
    shown = run_velmar("trace", "-r", str(path), "--json")
    assert shown.returncode == 1
    capture = velmar.read_capture(path)
    assert next(capture)["kind"] == "T"
    with pytest.raises(velmar.TrafficError) as raised:
        next(capture)
    assert raised.value.status == velmar.Status.TOOLS_BAD_RECORD
    assert raised.value.detail.startswith(f"{path} line 2: ")
    assert reason in raised.value.detail
    assert f"velmar: {raised.value.detail}\n" in shown.stderr
    assert capture.closed and list(capture) == []


def test_a_bad_packet_is_named(captures: tuple[list[dict[str, Any]], Path, Path], tmp_path: Path) -> None:
    cut = tmp_path / "cut.pcapng"
    cut.write_bytes(captures[2].read_bytes()[:-10])
    shown = run_velmar("trace", "-r", str(cut), "--json")
    with pytest.raises(velmar.TrafficError) as raised:
        list(velmar.read_capture(cut))
    assert raised.value.status == velmar.Status.TOOLS_BAD_RECORD
    assert str(cut) in raised.value.detail
    assert f"velmar: {raised.value.detail}\n" in shown.stderr


@pytest.mark.parametrize("name", ["missing.jsonl", "."])
def test_a_capture_that_cannot_be_read(tmp_path: Path, name: str) -> None:
    path = tmp_path / name
    with pytest.raises(velmar.TrafficError) as raised:
        velmar.read_capture(path)
    assert raised.value.status == velmar.Status.TOOLS_CANNOT_READ
    assert str(tmp_path) in raised.value.detail


@pytest.mark.parametrize(("path", "error"), [(5, TypeError), ("a\0b", ValueError)])
def test_a_path_that_is_none(path: Any, error: type[Exception]) -> None:
    with pytest.raises(error, match="^path: "):
        velmar.read_capture(path)


def test_a_trace_removes_its_socket() -> None:
    folder = Path(os.environ["XDG_RUNTIME_DIR"]) / "velmar" / "traffic"
    with velmar.trace(wait=0) as records:
        assert len(list(folder.glob("*.sock"))) == 1
        assert list(records) == []  # nothing came: a wait of 0 ends at once
        assert records.closed
    assert list(folder.glob("*.sock")) == []
    records = velmar.trace()
    records.close()
    records.close()
    assert list(folder.glob("*.sock")) == [] and list(records) == []


def test_ctrl_c_ends_a_trace_without_end() -> None:
    folder = Path(os.environ["XDG_RUNTIME_DIR"]) / "velmar" / "traffic"
    interrupt = threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT))
    with pytest.raises(KeyboardInterrupt):
        with velmar.trace() as records:
            interrupt.start()
            for _ in records:
                pass
    interrupt.join()
    assert list(folder.glob("*.sock")) == []


@pytest.mark.parametrize(("wait", "error"), [(-1, ValueError), (float("nan"), ValueError), ("1", TypeError),
                                             (True, TypeError)])
def test_a_wait_that_is_none(wait: Any, error: type[Exception]) -> None:
    with pytest.raises(error, match="^wait: "):
        velmar.trace(wait=wait)


def test_a_trace_counts_what_it_cannot_hand_out() -> None:
    folder = Path(os.environ["XDG_RUNTIME_DIR"]) / "velmar" / "traffic"
    with velmar.trace(wait=0.2) as records:
        (path,) = folder.glob("*.sock")
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sender:
            sender.sendto(b"no record at all", str(path))
        assert list(records) == []
        assert records.counts() == velmar.TraceCounts(dropped_by_senders=0, refused=0, unreadable=1)
    assert records.counts().unreadable == 1  # kept after the close


@pytest.mark.parametrize("wait", [None, WAIT_SECONDS])
def test_another_thread_closes_a_waiting_trace(wait: float | None) -> None:
    records = velmar.trace(wait=wait)
    seen: list[object] = []
    reader = threading.Thread(target=lambda: seen.extend(records))
    reader.start()
    assert records.counts() == velmar.TraceCounts(0, 0, 0)  # while the reader waits
    records.close()
    reader.join(WAIT_SECONDS / 2)
    assert not reader.is_alive() and seen == [] and records.closed
