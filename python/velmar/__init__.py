"""Python interface to the Velmar utilities' C libraries (ctypes): the serial driver
(libvelmarnrd), the statuses' texts (libvelmarerr) and the port store (libvelmarcom).

    import velmar

    with velmar.open_port("COM1") as port:
        answer = port.tavix(5, 2)
        print(answer.values, answer.round_trip_us)

    for device in velmar.store.list():
        print(device.index, device.port_name, device.card_type)

Each module has one job: ``port`` the ports and exchanges, ``settings`` the line settings
and their defaults, ``port_names`` the names of ports, ``errors`` the exceptions and the
statuses, ``store`` the port store, ``checks`` the checks of arguments.
"""

from . import store
from ._build_config import VERSION as __version__
from .errors import BrainError, DriverError, Status, StoreError, VelmarError, status_text
from .port import ExchangeResult, Port, open_port
from .port_names import PortAddress, PortKind, read_port
from .settings import BAUD_RATES, DEFAULTS, Format, PortSettings, Verify

__all__ = [
    "BAUD_RATES",
    "DEFAULTS",
    "BrainError",
    "DriverError",
    "ExchangeResult",
    "Format",
    "Port",
    "PortAddress",
    "PortKind",
    "PortSettings",
    "Status",
    "StoreError",
    "VelmarError",
    "Verify",
    "open_port",
    "read_port",
    "status_text",
    "store",
]
