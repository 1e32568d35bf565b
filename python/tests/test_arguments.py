"""Arguments are checked before the driver sees them: what velmar refuses, the package
refuses with velmar's message (naming the argument where velmar names its option), a wrong
type is a TypeError, and nothing refused reaches the line."""

from __future__ import annotations

import itertools
from pathlib import Path
from typing import Any, Iterator

import pytest

import velmar
from conftest import Brain, StartBrain, run_velmar, wait_until

HUGE = 10**400


def _text(value: object) -> str:
    if isinstance(value, (list, tuple)):
        return ",".join(str(item) for item in value)
    return str(value)


# (velmar's subcommand, where the package checks it, argument, value). The velmar option is
# the argument's name, but for Nimbal's values, which velmar calls --send.
REFUSED: list[tuple[str, str, str, Any]] = [
    *[("tavix", "open", "port", port) for port in (
        "12abc", "", "COM", "COM0", "COM1x", "COM-1", "COM123456789", "TQ3340", "TQ3 xyz",
        "TQ3 :340", "TQ3:0", "TQ3:123456789", "TQ3:FFFFFFFF", "tq3", "dev/ttyS0", "./brain", "COM１")],
    *[("tavix", "open", "baud", baud) for baud in (1234, 0, -9600, 2**31, HUGE)],
    ("nimbal", "open", "baud", 1000),
    *[("tavix", "open", "format", code) for code in (0, 2, 12, -1, 2**32)],
    *[("nimbal", "open", "verify", code) for code in (3, 6, -(2**31) - 1)],
    *[("tavix", "open", "retries", count) for count in (101, -1, 2**31)],
    *[("tavix", "open", "timeout", seconds) for seconds in (
        0, 0.0, -1, -0.5, 3601, 3600.001, 1e-50, float("nan"), float("inf"), -float("inf"), HUGE, 1e300)],
    *[("tavix", "tavix", "address", address) for address in (2**31, -(2**31) - 1, HUGE)],
    ("tavix", "tavix", "command", 2**32),
    *[("tavix", "tavix", "positions", values) for values in ([0] * 17, [1, 2**31], [-(2**31) - 1])],
    ("tavix", "tavix", "modifiers", [1, 2, 3]),
    ("tavix", "tavix", "info", list(range(17))),
    ("tavix", "tavix", "info", [0] * 15 + [HUGE]),
    ("nimbal", "nimbal", "command", -(2**40)),
    ("nimbal", "nimbal", "positions", [0, 1, 2]),
    ("nimbal", "nimbal", "positions", [2**31, 0]),
    ("nimbal", "nimbal", "values", [0] * 17),
    ("nimbal", "nimbal", "values", [2**40]),
]

# (where, argument, value): wrong types, which velmar's text options cannot have.
WRONG_TYPES: list[tuple[str, str, Any]] = [
    *[("open", "port", port) for port in (5, None, 3.0, ["COM1"])],
    *[("open", "baud", baud) for baud in (True, 9600.0, "9600")],
    *[("open", "format", code) for code in (1.5, b"binary", True)],
    *[("open", "verify", code) for code in (5.0, [5])],
    *[("open", "retries", count) for count in (1.0, "1", False)],
    *[("open", "timeout", seconds) for seconds in ("1", True, b"1", [1])],
    ("open", "protocol", None),
    *[("tavix", "address", address) for address in (True, 1.0, "5", None, b"5")],
    ("tavix", "command", None),
    *[("tavix", "positions", values) for values in ("1,2", b"12", 5, [1.0], [None], [1, "2"], [False])],
    ("tavix", "modifiers", {1.5}),
    ("tavix", "info", [0, 0, 0.0]),
    ("nimbal", "values", [None]),
    ("nimbal", "positions", 3),
]


@pytest.fixture(scope="module")
def module_brain(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Brain]:
    brain = Brain(tmp_path_factory.mktemp("brain"), (), None)
    yield brain
    brain.stop()


def _call(where: str, arguments: dict[str, Any], brain: Brain) -> None:
    """Opens a port with ``arguments``, or exchanges with them over a port opened on the brain."""
    if where == "open":
        velmar.open_port(**{"port": brain.path, **arguments}).close()
        return
    with velmar.open_port(brain.path) as port:
        exchange = port.tavix if where == "tavix" else port.nimbal
        exchange(**{"address": 1, "command": 2, **arguments})


@pytest.mark.parametrize(("command", "where", "argument", "value"), REFUSED)
def test_refused_as_velmar_refuses(module_brain: Brain, command: str, where: str, argument: str, value: Any) -> None:
    option = "--send" if argument == "values" else f"--{argument}"
    text = _text(value)
    # "--option=" would be an option with no value: an empty one goes as its own argument.
    shown = run_velmar(command, *([option, text] if text == "" else [f"{option}={text}"]))
    assert shown.returncode == 2, shown
    velmar_message = shown.stderr.removeprefix("velmar: ").rstrip("\n")
    assert velmar_message.startswith(f"{option}: "), velmar_message

    with pytest.raises(ValueError) as raised:
        _call(where, {argument: value}, module_brain)
    assert str(raised.value) == f"{argument}: " + velmar_message.removeprefix(f"{option}: ")


@pytest.mark.parametrize(("where", "argument", "value"), WRONG_TYPES)
def test_a_wrong_type_is_a_type_error(module_brain: Brain, where: str, argument: str, value: Any) -> None:
    with pytest.raises(TypeError, match=f"^{argument}(\\[\\d+\\])?: "):
        _call(where, {argument: value}, module_brain)


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ({"port": "/dev/tty\0S0"}, "port: a port name or a device path holds no NUL character"),
        ({"protocol": "modbus"}, 'protocol: "modbus" is not allowed: tavix or nimbal'),
        ({"format": "hex"}, 'format: "hex" is not allowed: 1 binary, 10 ASCII or 11 Tavix'),
        ({"verify": "crc32"}, 'verify: "crc32" is not allowed: 4 checksum 256 or 5 CRC16'),
    ],
)
def test_refused_by_the_package_alone(module_brain: Brain, arguments: dict[str, Any], message: str) -> None:
    with pytest.raises(ValueError) as raised:
        _call("open", arguments, module_brain)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    ("format", "verify", "settings"),
    [
        ("binary", "crc16", (velmar.Format.BINARY, velmar.Verify.CRC16)),
        ("ASCII", "checksum 256", (velmar.Format.ASCII, velmar.Verify.CHECKSUM256)),
        ("Tavix", "CheckSum256", (velmar.Format.TAVIX, velmar.Verify.CHECKSUM256)),
        (10, 5, (velmar.Format.ASCII, velmar.Verify.CRC16)),
        (velmar.Format.TAVIX, velmar.Verify.CRC16, (velmar.Format.TAVIX, velmar.Verify.CRC16)),
    ],
)
def test_formats_and_verifications_by_name_or_code(module_brain: Brain, format: Any, verify: Any,
                                                   settings: tuple[velmar.Format, velmar.Verify]) -> None:
    with velmar.open_port(module_brain.path, format=format, verify=verify) as port:
        assert (port.settings.format, port.settings.verify) == settings
        assert port.tavix(2, 0, info=[7]).values[0] == 7


def test_sequences_of_any_kind_and_short_ones(module_brain: Brain) -> None:
    with velmar.open_port(module_brain.path) as port:
        assert port.tavix(3, 0, info=range(1, 4)).values == (1, 2, 3) + (0,) * 13
        assert port.tavix(3, 0, info=iter((5, 6))).values[:3] == (5, 6, 0)
        assert port.nimbal(3, 0, values=(velmar.Format.TAVIX,)).values[0] == 11
        # An endless iterator is refused once it is longer than allowed.
        with pytest.raises(ValueError, match="^info: more than 16 values$"):
            port.tavix(3, 0, info=itertools.count())


def test_nothing_refused_reaches_the_line(start_brain: StartBrain, tmp_path: Path) -> None:
    log = tmp_path / "brain.log"
    brain = start_brain("--verbose", log=log)
    with velmar.open_port(brain.path) as port:
        for where, argument, value in WRONG_TYPES + [(w, a, v) for _, w, a, v in REFUSED]:
            if where == "open":
                continue
            exchange = port.tavix if where == "tavix" else port.nimbal
            with pytest.raises((TypeError, ValueError)):
                exchange(**{"address": 1, "command": 2, argument: value})
        assert log.read_text() == ""
        # The brain tells what it reads: one good command shows that it would have.
        port.tavix(1, 2)
        wait_until(lambda: log.read_text() != "", "the brain telling the command it read")
