"""A poll: one command sent again and again, as `velmar tavix --repeat N --interval MS` and
`velmar nimbal --repeat ...` send it, each exchange's outcome handed out as it comes, with
the poll's running statistics.

    with velmar.open_port("COM1") as port:
        for exchange in velmar.poll(port, "tavix", 5, 2, count=100, interval_ms=50):
            print(exchange.status, exchange.values)
        print(exchange.statistics.summary(), end="")
"""

from __future__ import annotations

import dataclasses
import threading
from collections.abc import Iterator
from typing import Callable, Optional

from . import _constants, checks
from .errors import VelmarError
from .port import Exchanged, ExchangeResult, Numbers, Port
from .settings import protocol_defaults
from .statistics import PollStatistics


@dataclasses.dataclass(frozen=True)
class PollExchange:
    """One exchange of a poll: its ``number`` (1, 2, ...), its ``status`` (0 or the failure's),
    the ``result`` of a success or the ``error`` of a failure (never raised), the ``attempts``
    and the last attempt's ``round_trip_us``, and the poll's ``statistics``, which count this
    exchange and those before it (the same object for every exchange of a poll)."""

    number: int
    status: int
    result: Optional[ExchangeResult]
    error: Optional[VelmarError]
    attempts: int
    round_trip_us: int
    statistics: PollStatistics

    @property
    def ok(self) -> bool:
        return self.status == 0

    @property
    def values(self) -> Optional[tuple[int, ...]]:
        """The 16 values of a success; None after a failure."""
        return self.result.values if self.result is not None else None


class Poll(Iterator[PollExchange]):
    """The exchanges of a poll, run one per step of the iteration; see :func:`poll`."""

    def __init__(self, exchange: Callable[[], Exchanged], count: int, interval_ms: int) -> None:
        self._exchange = exchange
        self._count = count
        self._interval = interval_ms / 1000
        self._done = 0
        self._stopped = threading.Event()
        self.statistics = PollStatistics()

    def __iter__(self) -> Poll:
        return self

    def __next__(self) -> PollExchange:
        if self._stopped.is_set() or (self._count != 0 and self._done >= self._count):
            raise StopIteration
        # The pause goes between exchanges, none before the first; stop() ends it at once.
        if self._done > 0 and self._interval > 0 and self._stopped.wait(self._interval):
            raise StopIteration
        outcome = self._exchange()
        if outcome.attempts == 0:  # nothing went out: the port is closed, and the poll ends
            self._stopped.set()
            raise StopIteration
        self._done += 1
        self.statistics.add(outcome.status, outcome.attempts, outcome.round_trip_us)
        return PollExchange(self._done, outcome.status, outcome.result, outcome.error, outcome.attempts,
                            outcome.round_trip_us, self.statistics)

    def stop(self) -> None:
        """Ends the poll after the exchange under way (from any thread): the iteration ends."""
        self._stopped.set()


def poll(
    port: Port,
    protocol: str,
    address: int,
    command: int,
    *,
    count: int = 0,
    interval_ms: int = _constants.DEFAULT_INTERVAL_MS,
    positions: Numbers = None,
    modifiers: Numbers = None,
    info: Numbers = None,
    values: Numbers = None,
) -> Poll:
    """Polls the brain at ``address`` with ``command`` of ``protocol`` ("tavix" or "nimbal")
    over ``port``: ``count`` exchanges (0: until the iteration is left, :meth:`Poll.stop`
    is called or the port is closed), ``interval_ms`` milliseconds apart (0 to a day), as velmar's --repeat and
    --interval take them. The other arguments are those of :meth:`Port.tavix` (``positions``,
    ``modifiers``, ``info``) or of :meth:`Port.nimbal` (``positions``, ``values``).

    Every argument is checked here, before the first exchange (TypeError, ValueError, with
    velmar's message for what velmar refuses). Each exchange then yields a PollExchange,
    also when it failed: a poll goes on after a time-out or a brain error, as velmar's does.
    Its ``statistics.summary()`` is then what velmar prints at the end of the same poll."""
    if not isinstance(port, Port):
        raise TypeError(f"port: a velmar.Port is needed, not {type(port).__name__}")
    protocol_defaults(protocol)
    # In velmar's order, so that the first wrong one is told as velmar tells it.
    checks.integer(address, "address")
    checks.integer(command, "command")
    count = checks.allowed(count, "count", lambda n: n >= 0, _constants.REPEAT_TEXT)
    interval_ms = checks.allowed(interval_ms, "interval_ms", lambda ms: 0 <= ms <= _constants.MAX_INTERVAL_MS,
                                 _constants.INTERVAL_TEXT)
    if protocol.lower() == "tavix":
        if values is not None:
            raise TypeError("values: a Tavix command takes positions, modifiers and info")
        exchange = port.prepare_tavix(address, command, positions, modifiers, info)
    else:
        for name, given in (("modifiers", modifiers), ("info", info)):
            if given is not None:
                raise TypeError(f"{name}: a Nimbal command takes positions and values")
        exchange = port.prepare_nimbal(address, command, positions, values)
    return Poll(exchange, count, interval_ms)
