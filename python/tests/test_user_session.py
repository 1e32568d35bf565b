"""A session as a user's test would run it: the simulated brain of velmar.testing, points
written and read through a port, a brain error provoked on purpose, and the trace of it all."""

from __future__ import annotations

import os

import pytest

import velmar
from velmar.testing import Brain

WAIT_SECONDS = 20


def test_points_a_brain_error_and_their_trace() -> None:
    with Brain() as brain, velmar.trace(wait=WAIT_SECONDS) as records:
        with velmar.open_port(brain.path) as port:
            brain.set_points(5, [10, -20, 30])
            assert port.tavix(5, 2).values == (10, -20, 30) + (0,) * 13
            port.nimbal(5, 1, positions=[14, 2], values=[7, 8])
            assert brain.points(5) == [10, -20, 30] + [0] * 11 + [7, 8]

            brain.fail_next(status=-3)
            with pytest.raises(velmar.BrainError) as raised:
                port.tavix(5, 2)
            assert raised.value.status == -3
            assert raised.value.text == "Brain error: the command overran the brain's buffer"
            assert str(raised.value) == f"status -3 ({raised.value.text})"
            # The fault is spent: the next command is answered.
            assert port.tavix(5, 2).values[0] == 10

        # Each command and its answer, in order: (direction, kind, address, command, status).
        expected = [
            ("tx", "T", 5, 2, None), ("rx", "t", 5, None, 0),
            ("tx", "N", 5, 1, None), ("rx", "n", 5, None, 0),
            ("tx", "T", 5, 2, None), ("rx", "t", 5, None, -3),
            ("tx", "T", 5, 2, None), ("rx", "t", 5, None, 0),
        ]
        seen = []
        for record in records:
            if record["pid"] == os.getpid():
                assert record["port"] == str(brain.path)
                seen.append((record["direction"], record["kind"], record["address"], record["command"],
                             record["status"]))
            if len(seen) == len(expected):
                break
        assert seen == expected
    assert brain.returncode == 0
    assert not brain.path.parent.exists()
    assert records.closed
