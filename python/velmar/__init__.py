"""Python interface to the Velmar utilities' C libraries (ctypes): the serial driver
(libvelmarnrd), the statuses' texts (libvelmarerr), the port store (libvelmarcom), and
velmar's traffic, captures, store transfer and poll statistics (libvelmartools).

    import velmar

    with velmar.open_port("COM1") as port:
        answer = port.tavix(5, 2)
        print(answer.values, answer.round_trip_us)

    for device in velmar.store.list():
        print(device.index, device.port_name, device.card_type)

    for record in velmar.read_capture("today.jsonl"):
        print(record["direction"], record["address"], record["status"])

Each module has one job: ``port`` the ports and exchanges, ``settings`` the line settings
and their defaults, ``port_names`` the names of ports, ``errors`` the exceptions and the
statuses, ``store`` the port store, ``traffic`` live traffic and captures, ``polling`` polls,
``statistics`` a poll's statistics, ``checks`` the checks of arguments; ``velmar.testing``
(imported on its own) the simulated brain for tests.
"""

from . import store
from ._build_config import VERSION as __version__
from .errors import BrainError, DriverError, Status, StoreError, TrafficError, VelmarError, status_text
from .polling import Poll, PollExchange, poll
from .port import Exchanged, ExchangeResult, Port, open_port
from .port_names import PortAddress, PortKind, read_port
from .settings import BAUD_RATES, DEFAULTS, Format, PortSettings, Verify
from .statistics import PollStatistics
from .traffic import Capture, Trace, TraceCounts, read_capture, trace

__all__ = [
    "BAUD_RATES",
    "DEFAULTS",
    "BrainError",
    "Capture",
    "DriverError",
    "ExchangeResult",
    "Exchanged",
    "Format",
    "Port",
    "PortAddress",
    "PortKind",
    "Poll",
    "PollExchange",
    "PollStatistics",
    "PortSettings",
    "Status",
    "StoreError",
    "Trace",
    "TraceCounts",
    "TrafficError",
    "VelmarError",
    "Verify",
    "open_port",
    "poll",
    "read_capture",
    "read_port",
    "status_text",
    "store",
    "trace",
]
