"""Exchanges through the package with the simulated brain: values both ways, every spelling of
a port, every format, brain errors, time-outs, failed opens and closed ports."""

from __future__ import annotations

import dataclasses
import gc
import os
import threading
from pathlib import Path

import pytest

import velmar
from conftest import Brain, StartBrain, run_velmar

INT32_MAX = 2**31 - 1


@pytest.mark.parametrize("format", list(velmar.Format))
@pytest.mark.parametrize("verify", list(velmar.Verify))
def test_tavix_and_nimbal_share_the_points(brain: Brain, format: velmar.Format, verify: velmar.Verify) -> None:
    with velmar.open_port(brain.path, format=format, verify=verify) as port:
        written = port.tavix(7, 1, positions=[1, 0, 1, 1], info=[10, 99, -20, INT32_MAX])
        assert written.values == (10, 0, -20, INT32_MAX) + (0,) * 12
        assert written.attempts == 1
        assert written.round_trip_us > 0
        assert port.nimbal(7, 2).values == written.values

        # Nimbal writes points 14 and 15; Tavix reads them, at this address only.
        port.nimbal(7, 1, positions=[14, 2], values=[-1, -(2**31)])
        assert port.tavix(7, 2).values[14:] == (-1, -(2**31))
        assert port.tavix(8, 2).values == (0,) * 16

        # Command 3 adds modifier 0 modulo 2^32: the largest value wraps to the smallest.
        assert port.tavix(7, 3, positions=[0, 0, 0, 1], modifiers=[1, 0]).values[3] == -(2**31)
        # Command 0 echoes what it was sent.
        echo = list(range(-8, 8))
        assert port.tavix(9, 0, info=echo).values == tuple(echo)
        assert port.nimbal(9, 0, values=echo).values == tuple(echo)


def test_a_result_is_frozen(brain: Brain) -> None:
    with velmar.open_port(brain.path) as port:
        result = port.tavix(1, 2)
    with pytest.raises(dataclasses.FrozenInstanceError):
        result.attempts = 2  # type: ignore[misc]


# (the name the test opens, the variable that maps the port to the brain, the port's name)
SPELLINGS = [
    ("COM1", "VELMAR_COM1", "COM1"),
    ("com1", "VELMAR_COM1", "COM1"),
    ("COM12", "VELMAR_COM12", "COM12"),
    ("TQ3 340", "VELMAR_IO_340", "TQ3 340"),
    ("TQ3:340", "VELMAR_IO_340", "TQ3 340"),
    ("tq3  2e8 ", "VELMAR_IO_2E8", "TQ3 2E8"),
]


@pytest.mark.parametrize(("spelling", "variable", "name"), SPELLINGS)
def test_every_spelling_of_a_port(
    brain: Brain, monkeypatch: pytest.MonkeyPatch, spelling: str, variable: str, name: str
) -> None:
    monkeypatch.setenv(variable, str(brain.path))
    with velmar.open_port(spelling) as port:
        assert port.name == name
        assert port.tavix(3, 1, positions=[1], info=[42]).values[0] == 42


def test_a_port_of_the_ports_file_and_a_device_by_its_path(brain: Brain, tmp_path: Path) -> None:
    ports_file = tmp_path / "xdg_config_home" / "velmar" / "ports.conf"
    ports_file.parent.mkdir()
    ports_file.write_text(f'COM3 = "{brain.path}"\n')
    with velmar.open_port("COM3") as port:
        port.tavix(4, 1, positions=[1], info=[5])
    for device in (brain.path, str(brain.path)):
        with velmar.open_port(device) as port:
            assert port.name == str(brain.path)
            assert port.tavix(4, 2).values[0] == 5
    here = os.getcwd()
    os.chdir(brain.path.parent)  # a path-like object is a path, also a relative one
    try:
        with velmar.open_port(Path(brain.path.name)) as port:
            assert port.tavix(4, 2).values[0] == 5
    finally:
        os.chdir(here)


@pytest.mark.parametrize(
    ("protocol", "port", "baud", "format", "verify"),
    [
        ("tavix", "TQ3 340", 19200, velmar.Format.TAVIX, velmar.Verify.CHECKSUM256),
        ("tavix", "DEVICE", 19200, velmar.Format.TAVIX, velmar.Verify.CHECKSUM256),
        ("nimbal", "TQ3 340", 19200, velmar.Format.BINARY, velmar.Verify.CRC16),
        ("nimbal", "DEVICE", 115200, velmar.Format.BINARY, velmar.Verify.CRC16),
    ],
)
def test_defaults_are_velmars_for_the_protocol(
    brain: Brain, monkeypatch: pytest.MonkeyPatch, protocol: str, port: str, baud: int, format: int, verify: int
) -> None:
    monkeypatch.setenv("VELMAR_IO_340", str(brain.path))
    name = str(brain.path) if port == "DEVICE" else port
    with velmar.open_port(name, protocol=protocol) as opened:
        assert opened.settings == velmar.PortSettings(baud, velmar.Format(format), velmar.Verify(verify), 1.0, 1)
        # Either protocol's commands go over a port opened for the other.
        opened.nimbal(1, 1, positions=[0, 1], values=[6])
        assert opened.tavix(1, 2).values[0] == 6


@pytest.mark.parametrize("status", range(-8, 0))
def test_a_brain_error_is_a_brain_error(start_brain: StartBrain, status: int) -> None:
    brain = start_brain("--brain-error", str(status))
    with velmar.open_port(brain.path) as port, pytest.raises(velmar.BrainError) as raised:
        port.tavix(1, 2)
    assert raised.value.status == status
    # The text is velmarerr's, as velmar shows it.
    shown = run_velmar("tavix", f"--port={brain.path}", "--command=2")
    assert shown.stdout.startswith(f"status {status} ({raised.value.text})"), shown.stdout
    assert str(raised.value) == f"status {status} ({raised.value.text})"


def test_no_answer_is_a_time_out(start_brain: StartBrain) -> None:
    brain = start_brain("--silent")
    with velmar.open_port(brain.path, timeout=0.05, retries=1) as port, pytest.raises(velmar.DriverError) as raised:
        port.nimbal(1, 2)
    assert raised.value.status == velmar.Status.TIMEOUT == -27
    assert raised.value.text == "Time-out: no answer from the brain"
    assert not isinstance(raised.value, velmar.BrainError)


def test_a_failed_open_says_why(tmp_path: Path) -> None:
    not_a_terminal = tmp_path / "file"
    not_a_terminal.write_text("")
    for device, status in ((tmp_path / "missing", velmar.Status.NO_SUCH_DEVICE),
                           (not_a_terminal, velmar.Status.NOT_A_SERIAL_PORT)):
        with pytest.raises(velmar.DriverError) as raised:
            velmar.open_port(device)
        assert raised.value.status == status
        assert raised.value.text == velmar.status_text(status)
        # The system's words come with the status.
        assert raised.value.detail
        assert str(raised.value).endswith(f"status {status} ({raised.value.text}): {raised.value.detail}")


def test_a_closed_port_refuses_and_frees_its_device(brain: Brain) -> None:
    port = velmar.open_port(brain.path)
    # One program, one port: a second open of the same device waits for the close.
    with pytest.raises(velmar.DriverError) as busy:
        velmar.open_port(brain.path)
    assert busy.value.status == velmar.Status.DEVICE_BUSY
    port.close()
    port.close()
    assert port.closed
    for exchange in (lambda: port.tavix(1, 2), lambda: port.nimbal(1, 2)):
        with pytest.raises(velmar.DriverError) as closed:
            exchange()
        assert closed.value.status == velmar.Status.BAD_HANDLE
    with velmar.open_port(brain.path) as again:
        again.tavix(1, 2)
    assert again.closed


def test_a_port_dropped_open_is_closed(brain: Brain) -> None:
    with pytest.warns(ResourceWarning):
        velmar.open_port(brain.path)
        gc.collect()
    with velmar.open_port(brain.path) as port:
        port.tavix(1, 2)


def test_threads_share_a_port(brain: Brain) -> None:
    failures: list[BaseException] = []

    def exchange(address: int) -> None:
        try:
            for n in range(100):
                port.tavix(address, 1, positions=[1], info=[n])
                assert port.nimbal(address, 2).values[0] == n
        except BaseException as error:  # noqa: BLE001 - handed to the test's thread
            failures.append(error)

    with velmar.open_port(brain.path) as port:
        threads = [threading.Thread(target=exchange, args=(address,)) for address in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []


def test_every_status_has_velmarerrs_text() -> None:
    for status in velmar.Status:
        assert velmar.status_text(status) and not velmar.status_text(status).startswith("Unknown"), status
    assert velmar.status_text(velmar.Status.TIMEOUT) == "Time-out: no answer from the brain"
    assert velmar.status_text(-500) == "Unknown status code -500"
    with pytest.raises(ValueError, match='^status: "32768" does not fit in 16 bits$'):
        velmar.status_text(2**15)
    with pytest.raises(TypeError):
        velmar.status_text(True)
