"""velmar.testing.Brain: its faults as a driver sees them, the commands it received, its
options, the requests it refuses, and its start and end."""

from __future__ import annotations

import os
from pathlib import Path
from typing import Any, Callable

import pytest

import velmar
import velmar.testing
from velmar.testing import Brain, BrainControlError


@pytest.fixture
def brain() -> Any:
    with Brain() as started:
        yield started


# (fail_next's arguments, the port's format, the status the exchange ends in, the brain's action)
FAULTS: list[tuple[dict[str, Any], str, int, str]] = [
    ({"status": -5}, "tavix", -5, "brain_error"),
    ({"kind": "brain_error", "status": -8}, "binary", -8, "brain_error"),
    ({"kind": "silent"}, "tavix", velmar.Status.TIMEOUT, "silent"),
    ({"kind": "bad_check"}, "ascii", velmar.Status.VERIFY_FAILED, "bad_check"),
    ({"kind": "garbled"}, "tavix", velmar.Status.MALFORMED, "garbled"),
    ({"kind": "slow", "delay_ms": 1}, "binary", 0, "slow"),
]


@pytest.mark.parametrize(("fault", "format", "status", "action"), FAULTS)
def test_a_fault_as_the_driver_sees_it(brain: Brain, fault: dict[str, Any], format: str, status: int,
                                       action: str) -> None:
    pending = brain.fail_next(**fault)
    assert [(f["kind"], f["count"], f["address"]) for f in pending] == [(action, 1, None)]
    with velmar.open_port(brain.path, format=format, retries=0) as port:
        outcome = port.prepare_tavix(3, 2)()
        assert outcome.status == status, outcome.error
        assert brain.faults() == []
        assert port.tavix(3, 2).attempts == 1
    received = brain.received()
    assert [(c["address"], c["command"], c["kind"], c["format"], c["action"]) for c in received] == \
        [(3, 2, "T", format, action), (3, 2, "T", format, "answered")]


def test_faults_by_address_and_count_and_cleared(brain: Brain) -> None:
    brain.fail_next(2, status=-2, address=6)
    brain.fail_next(kind="slow", delay_ms=1)
    assert brain.faults() == [
        {"kind": "brain_error", "count": 2, "address": 6, "status": -2},
        {"kind": "slow", "count": 1, "address": None, "delay_ms": 1},
    ]
    with velmar.open_port(brain.path, retries=0) as port:
        port.tavix(5, 2)  # takes the slow fault, not address 6's
        for _ in range(2):
            with pytest.raises(velmar.BrainError, match="^status -2 "):
                port.tavix(6, 2)
        port.tavix(6, 2)
        brain.fail_next(5, kind="silent", address=7)
        assert brain.clear_faults() == 1
        port.tavix(7, 2)
    assert [c["action"] for c in brain.received(clear=True)] == \
        ["slow", "brain_error", "brain_error", "answered", "answered"]
    assert brain.received() == []


def test_points_and_addresses_given_at_the_start() -> None:
    with Brain(points={5: [1, 2, 3], 7: [9]}, addresses=[5, 7]) as brain, \
            velmar.open_port(brain.path, retries=0) as port:
        assert port.tavix(5, 2).values[:4] == (1, 2, 3, 0)
        assert port.nimbal(7, 2).values[0] == 9
        with pytest.raises(velmar.DriverError) as raised:
            port.tavix(6, 2)
        assert raised.value.status == velmar.Status.TIMEOUT
        assert brain.received()[-1]["action"] == "not_addressed"
    with Brain(points={-7: [9]}, addresses="10-12") as brain:
        assert brain.points(-7)[0] == 9
        assert brain.set_points(11, [4], first=15)[15] == 4


def test_velmarbrains_own_flags_pass_through() -> None:
    with Brain("--brain-error", "-4") as brain, velmar.open_port(brain.path) as port:
        with pytest.raises(velmar.BrainError) as raised:
            port.tavix(1, 2)
        assert raised.value.status == -4


# (the request, what the brain's refusal says)
REFUSED: list[tuple[Callable[[Brain], object], str]] = [
    (lambda b: b.set_points(5, range(17)), "velmarbrain refused set_points: "),
    (lambda b: b.set_points(5, [1], first=17), "velmarbrain refused set_points: "),
    (lambda b: b.set_points(5, [1.5]), "velmarbrain refused set_points: "),
    (lambda b: b.points(2**31), "velmarbrain refused get_points: "),
    (lambda b: b.fail_next(status=-9), "velmarbrain refused fault: "),
    (lambda b: b.fail_next(0, kind="silent"), "velmarbrain refused fault: "),
    (lambda b: b.fail_next(kind="brain_error"), "velmarbrain refused fault: "),
    (lambda b: b.fail_next(kind="slow"), "velmarbrain refused fault: "),
    (lambda b: b.fail_next(kind="silent", status=-1), "velmarbrain refused fault: "),
    (lambda b: b.fail_next(kind="melted"), "velmarbrain refused fault: "),
]


@pytest.mark.parametrize(("request_", "message"), REFUSED)
def test_a_refused_request_says_why_and_changes_nothing(brain: Brain, request_: Callable[[Brain], object],
                                                        message: str) -> None:
    with pytest.raises(BrainControlError) as raised:
        request_(brain)
    assert str(raised.value).startswith(message)
    assert raised.value.error and str(raised.value) == message + raised.value.error
    assert brain.faults() == []
    assert brain.points(5) == [0] * 16
    # The connection goes on.
    brain.fail_next(kind="silent")
    assert len(brain.faults()) == 1


def test_a_fault_needs_its_kind(brain: Brain) -> None:
    with pytest.raises(TypeError, match="status"):
        brain.fail_next()


@pytest.mark.parametrize(
    ("arguments", "said"),
    [
        ({"points": {5: list(range(17))}}, "address 5 has 17 points; a brain has 16"),
        ({"addresses": "5-x"}, "--addresses"),
        ({"flags": ("--no-such-flag",)}, "usage: velmarbrain"),
    ],
)
def test_a_brain_that_cannot_start_says_why(arguments: dict[str, Any], said: str) -> None:
    flags = arguments.pop("flags", ())
    with pytest.raises(BrainControlError, match="^velmarbrain ended \\(exit status 2\\): ") as raised:
        Brain(*flags, **arguments)
    assert said in str(raised.value)


@pytest.mark.parametrize("flag", ["--control=/tmp/elsewhere", "--cont", "--li", "--points=p.json", "--help", "--he"])
def test_brains_own_options_and_their_abbreviations_are_refused(flag: str) -> None:
    with pytest.raises(ValueError, match=f"^flags: {flag.split('=')[0]} "):
        Brain(flag)


def test_the_brain_ends_and_its_folder_goes() -> None:
    brain = Brain()
    folder = brain.path.parent
    assert folder.stat().st_mode & 0o777 == 0o700
    assert brain.path.is_symlink()
    assert Path(os.readlink(brain.path)) == Path(brain.terminal)
    brain.close()
    brain.close()
    assert brain.closed and brain.returncode == 0
    assert not folder.exists()
    with pytest.raises(BrainControlError, match="is closed"):
        brain.points(1)


def test_the_brain_sheds_the_interpreters_preload(brain: Brain) -> None:
    environment = Path(f"/proc/{brain.pid}/environ").read_bytes().split(b"\0")
    runtime = os.path.basename(velmar._build_config.SANITIZER_RUNTIME).encode()
    preload = [entry for entry in environment if entry.startswith(b"LD_PRELOAD=")]
    assert not runtime or all(runtime not in entry for entry in preload)


def test_no_brain_installed_names_the_package(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(velmar._build_config, "PROGRAM_FOLDER", None)
    monkeypatch.setenv("PATH", "")
    with pytest.raises(FileNotFoundError, match="the Debian package velmar"):
        Brain()
