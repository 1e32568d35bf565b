"""velmar.poll: every exchange's outcome, failures included, and statistics that tell what
velmar's poll tells for the same faults; its arguments checked as velmar checks them."""

from __future__ import annotations

import re
from typing import Any

import pytest

import velmar
from conftest import run_velmar
from velmar.testing import Brain

TIMEOUT = velmar.Status.TIMEOUT

# The faults the brain takes, one command each in order ("slow" with no delay: answered), and
# the outcome of each of the poll's exchanges (status, attempts) with one retry.
FAULTS: list[dict[str, Any]] = [
    {"status": -3},
    {"kind": "slow", "delay_ms": 0},
    {"kind": "silent"},                      # the third exchange's first attempt
    {"kind": "slow", "delay_ms": 0, "count": 2},
    {"kind": "silent", "count": 2},          # the fifth exchange's both attempts
]
OUTCOMES = [(-3, 1), (0, 1), (0, 2), (0, 1), (TIMEOUT, 2), (0, 1)]

_ROUND_TRIPS = re.compile(r"min (\d+), median (\d+), p99 (\d+), max (\d+)")


def _queue(brain: Brain) -> None:
    for fault in FAULTS:
        fault = dict(fault)
        brain.fail_next(fault.pop("count", 1), **fault)


def test_a_poll_tells_what_velmars_tells() -> None:
    with Brain() as brain:
        brain.set_points(5, [7, 8])
        _queue(brain)
        with velmar.open_port(brain.path, retries=1) as port:
            exchanges = list(velmar.poll(port, "tavix", 5, 2, count=len(OUTCOMES), interval_ms=0))
        assert [(e.number, e.status, e.attempts) for e in exchanges] == \
            [(n, s, a) for n, (s, a) in enumerate(OUTCOMES, 1)]
        assert [e.values[:2] if e.values else None for e in exchanges] == \
            [None if status else (7, 8) for status, _ in OUTCOMES]
        assert isinstance(exchanges[0].error, velmar.BrainError) and exchanges[0].error.status == -3
        assert isinstance(exchanges[4].error, velmar.DriverError) and exchanges[4].error.status == TIMEOUT
        statistics = exchanges[-1].statistics
        assert all(e.statistics is statistics for e in exchanges)
        summary = statistics.summary()

        _queue(brain)
        shown = run_velmar("tavix", f"--port={brain.path}", "--address=5", "--command=2",
                           "--retries=1", f"--repeat={len(OUTCOMES)}", "--interval=0")
    assert shown.returncode == 1, shown.stderr
    velmars = shown.stdout[shown.stdout.index("--- "):]
    # The counts to the letter; the round trips are this poll's own.
    assert _ROUND_TRIPS.sub("", summary) == _ROUND_TRIPS.sub("", velmars)
    answered = [e.round_trip_us for e in exchanges if e.status != TIMEOUT]
    found = _ROUND_TRIPS.search(summary)
    assert found and (int(found[1]), int(found[4])) == (min(answered), max(answered))

    told = statistics.as_dict()
    assert {key: told[key] for key in ("exchanges", "ok", "retried", "failed", "timeouts")} == \
        {"exchanges": 6, "ok": 4, "retried": 1, "failed": {"-3": 1, str(TIMEOUT): 1}, "timeouts": 1}
    assert (told["rtt_us"]["count"], told["rtt_us"]["min"], told["rtt_us"]["max"]) == \
        (len(answered), min(answered), max(answered))


def test_a_poll_without_end_stops_when_told() -> None:
    with Brain() as brain, velmar.open_port(brain.path) as port:
        running = velmar.poll(port, "nimbal", 9, 0, values=[4, 5], interval_ms=1)
        for exchange in running:
            assert exchange.values[:2] == (4, 5)
            if exchange.number == 3:
                running.stop()
        assert exchange.number == 3 and list(running) == []
        assert running.statistics.as_dict()["ok"] == 3


def test_closing_the_port_ends_a_poll_without_end() -> None:
    with Brain() as brain:
        port = velmar.open_port(brain.path)
        polling = velmar.poll(port, "tavix", 1, 2, count=0, interval_ms=0)
        assert next(polling).ok
        port.close()
        assert list(polling) == []  # the exchange that found the port closed is no outcome
        assert polling.statistics.as_dict()["exchanges"] == 1


# (poll's argument, its value, velmar's option, the value velmar is given)
LIKE_VELMAR: list[tuple[str, int, str]] = [
    ("count", -1, "--repeat"),
    ("interval_ms", -1, "--interval"),
    ("interval_ms", 24 * 60 * 60 * 1000 + 1, "--interval"),
]


@pytest.mark.parametrize(("argument", "value", "option"), LIKE_VELMAR)
def test_counts_and_intervals_refused_as_velmar_refuses_them(argument: str, value: int, option: str) -> None:
    with Brain() as brain, velmar.open_port(brain.path) as port:
        with pytest.raises(ValueError) as raised:
            velmar.poll(port, "tavix", 1, 2, **{argument: value})
        shown = run_velmar("tavix", f"--port={brain.path}", f"{option}={value}")
        assert shown.returncode == 2
        assert str(raised.value).startswith(f"{argument}: ")
        assert f"velmar: {option}: {str(raised.value)[len(argument) + 2:]}\n" in shown.stderr
        assert brain.received() == []


@pytest.mark.parametrize(
    ("arguments", "error"),
    [
        ({"protocol": "modbus"}, ValueError),
        ({"count": "5"}, TypeError),
        ({"interval_ms": 0.5}, TypeError),
        ({"address": 2**31}, ValueError),
        ({"values": [1]}, TypeError),                     # a Tavix command has no values
        ({"protocol": "nimbal", "info": [1]}, TypeError),  # a Nimbal command has no info
        ({"positions": [0] * 17}, ValueError),
        ({"port": "COM1"}, TypeError),
    ],
)
def test_arguments_are_checked_before_the_first_exchange(arguments: dict[str, Any], error: type[Exception]) -> None:
    with Brain() as brain, velmar.open_port(brain.path) as port:
        call = {"port": port, "protocol": "tavix", "address": 1, "command": 2, **arguments}
        with pytest.raises(error):
            velmar.poll(**call)
        assert brain.received() == []
