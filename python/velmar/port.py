"""A port opened through the driver, and the Tavix and Nimbal exchanges on it."""

from __future__ import annotations

import ctypes
import dataclasses
import os
import threading
import warnings
from collections.abc import Iterable
from types import TracebackType
from typing import Callable, NamedTuple, Optional, Union

from . import _constants, _library, checks
from .errors import DriverError, Status, VelmarError, exchange_error
from .port_names import PortAddress, PortKind, read_port
from .settings import FormatChoice, PortSettings, VerifyChoice, resolve

_Values = ctypes.c_int32 * _constants.POINTS
_Modifiers = ctypes.c_int32 * _constants.TAVIX_MODIFIERS
_NimbalPositions = ctypes.c_int32 * _constants.NIMBAL_POSITIONS

Numbers = Optional[Iterable[int]]
_Array = ctypes.Array[ctypes.c_int32]


def _array(kind: type[_Array], values: Numbers, name: str) -> _Array:
    """The values, checked, as a C array of ``kind`` (None: all 0)."""
    array = kind()
    if values is not None:
        array[:] = checks.integers(values, kind._length_, name)
    return array


@dataclasses.dataclass(frozen=True)
class ExchangeResult:
    """What a brain answered: its 16 values, the attempts the exchange took (1 when the first
    one was answered) and the round trip of the last attempt in microseconds, from the
    command's first byte written to the answer's last byte read."""

    values: tuple[int, ...]
    attempts: int
    round_trip_us: int


class Exchanged(NamedTuple):
    """What came of one exchange, whether it succeeded or not: its ``status`` (0, or the
    status of ``error``), the ``result`` of a success, the ``error`` of a failure, and the
    ``attempts`` and the last attempt's ``round_trip_us`` as the driver counted them."""

    status: int
    result: Optional[ExchangeResult]
    error: Optional[VelmarError]
    attempts: int
    round_trip_us: int

    def answer(self) -> ExchangeResult:
        """The result, or the error raised."""
        if self.error is not None:
            raise self.error
        assert self.result is not None
        return self.result


class Port:
    """A port open to a line of brains. Made by :func:`open_port`; closed by :meth:`close` or
    at the end of a ``with`` block. Its methods may be called from several threads: one
    exchange runs at a time."""

    def __init__(self, address: PortAddress, settings: PortSettings, handle: int) -> None:
        self._address = address
        self._settings = settings
        self._handle: int | None = handle
        self._lock = threading.Lock()
        driver = _library.driver()
        self._send_tavix = driver.SendTavix
        self._send_nimbal = driver.SendNIO
        self._last_exchange = driver.velmarNrdLastExchange
        self._last_error = driver.velmarNrdLastErrorMessage
        self._close = driver.velmarNrdPortClose
        self._attempts = ctypes.c_int32()
        self._round_trip = ctypes.c_int64()
        self._attempts_ref = ctypes.byref(self._attempts)
        self._round_trip_ref = ctypes.byref(self._round_trip)

    @property
    def name(self) -> str:
        """The port as it was named: "COM1", "TQ3 340" or the device's path."""
        return str(self._address)

    @property
    def settings(self) -> PortSettings:
        """What the port was opened with."""
        return self._settings

    @property
    def closed(self) -> bool:
        return self._handle is None

    def tavix(
        self,
        address: int,
        command: int,
        positions: Numbers = None,
        modifiers: Numbers = None,
        info: Numbers = None,
    ) -> ExchangeResult:
        """Sends a Tavix command to the brain at ``address`` and returns its answer.

        ``positions`` (16) and ``info`` (16 values) and ``modifiers`` (2) may be shorter: the
        missing ones are 0. Raises BrainError when the brain answers with an error, DriverError
        on any other failure (Status.TIMEOUT when no answer came)."""
        address, command, arrays = self._tavix_arguments(address, command, positions, modifiers, info)
        with self._lock:
            handle = self._open_handle()
            status = self._send_tavix(handle, address, command, *arrays)
            return self._result(handle, status, arrays[-1])

    def nimbal(self, address: int, command: int, positions: Numbers = None, values: Numbers = None) -> ExchangeResult:
        """Sends a Nimbal I/O command to the brain at ``address`` and returns its answer.

        ``positions`` are the first point and the count (2), ``values`` the 16 send values; the
        missing ones are 0. Raises as :meth:`tavix` does."""
        address, command, arrays = self._nimbal_arguments(address, command, positions, values)
        with self._lock:
            handle = self._open_handle()
            status = self._send_nimbal(handle, address, command, *arrays)
            return self._result(handle, status, arrays[-1])

    def prepare_tavix(self, address: int, command: int, positions: Numbers = None, modifiers: Numbers = None,
                      info: Numbers = None) -> Callable[[], Exchanged]:
        """The arguments of :meth:`tavix`, checked (TypeError, ValueError), as an exchange to
        run once or many times, each run giving its outcome without raising."""
        return self._prepared(self._send_tavix, *self._tavix_arguments(address, command, positions, modifiers, info))

    def prepare_nimbal(self, address: int, command: int, positions: Numbers = None,
                       values: Numbers = None) -> Callable[[], Exchanged]:
        """The arguments of :meth:`nimbal`, checked, as an exchange to run (see
        :meth:`prepare_tavix`)."""
        return self._prepared(self._send_nimbal, *self._nimbal_arguments(address, command, positions, values))

    def close(self) -> None:
        """Closes the port, giving the device its settings back. Closing a closed port does
        nothing."""
        with self._lock:
            if self._handle is not None:
                self._close(self._handle)
                self._handle = None

    def __enter__(self) -> Port:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        self.close()

    def __del__(self) -> None:
        # As a file does: a port dropped open is closed, with a warning.
        if getattr(self, "_handle", None) is not None:
            try:
                warnings.warn(f"port {self.name} was never closed", ResourceWarning, source=self, stacklevel=2)
                self.close()
            except Exception:  # the interpreter may be shutting down
                pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<velmar.Port {self.name} {state} {self._settings}>"

    @staticmethod
    def _tavix_arguments(address: object, command: object, positions: Numbers, modifiers: Numbers,
                         info: Numbers) -> tuple[int, int, tuple[_Array, ...]]:
        # The last array takes the answer.
        return (checks.integer(address, "address"), checks.integer(command, "command"),
                (_array(_Values, positions, "positions"), _array(_Modifiers, modifiers, "modifiers"),
                 _array(_Values, info, "info")))

    @staticmethod
    def _nimbal_arguments(address: object, command: object, positions: Numbers,
                          values: Numbers) -> tuple[int, int, tuple[_Array, ...]]:
        return (checks.integer(address, "address"), checks.integer(command, "command"),
                (_array(_NimbalPositions, positions, "positions"), _array(_Values, values, "values"), _Values()))

    def _prepared(self, send: Callable[..., int], address: int, command: int,
                  arrays: tuple[_Array, ...]) -> Callable[[], Exchanged]:
        def exchange() -> Exchanged:
            # The driver may write any array it is given: each run has fresh copies.
            copies = [type(array).from_buffer_copy(array) for array in arrays]
            with self._lock:
                if self._handle is None:
                    error = DriverError(Status.BAD_HANDLE, context=f"port {self.name} is closed")
                    return Exchanged(Status.BAD_HANDLE, None, error, 0, 0)
                status = send(self._handle, address, command, *copies)
                detail, attempts, round_trip = self._finish(self._handle, status)
            if status != 0:
                return Exchanged(status, None, exchange_error(status, detail), attempts, round_trip)
            return Exchanged(0, ExchangeResult(tuple(copies[-1][:]), attempts, round_trip), None, attempts,
                             round_trip)

        return exchange

    def _open_handle(self) -> int:
        if self._handle is None:
            raise DriverError(Status.BAD_HANDLE, context=f"port {self.name} is closed")
        return self._handle

    def _finish(self, handle: int, status: int) -> tuple[str, int, int]:
        """The system's words for a failed exchange, its attempts and its last round trip."""
        # The system's words belong to this call: read them before the next one.
        detail = _library.words(self._last_error()) if status != 0 else ""
        self._last_exchange(handle, self._attempts_ref, self._round_trip_ref)
        return detail, self._attempts.value, self._round_trip.value

    def _result(self, handle: int, status: int, answer: _Array) -> ExchangeResult:
        detail, attempts, round_trip = self._finish(handle, status)
        if status != 0:
            raise exchange_error(status, detail)
        return ExchangeResult(tuple(answer[:]), attempts, round_trip)


def open_port(
    port: Union[str, "os.PathLike[str]"],
    *,
    protocol: str = "tavix",
    baud: Optional[int] = None,
    format: Optional[FormatChoice] = None,
    verify: Optional[VerifyChoice] = None,
    timeout: Optional[float] = None,
    retries: Optional[int] = None,
) -> Port:
    """Opens ``port`` ("COM1", "com1", "TQ3 340", "TQ3:340", or a device path such as
    "/dev/ttyUSB0") and returns it, to use in a ``with`` block or to close.

    What is not given is what ``velmar <protocol>`` takes: for "tavix", 19200 baud, the Tavix
    format and checksum 256; for "nimbal", 19200 baud on a TQ3 card's port and 115200 on
    another, the binary format and CRC16; for both a time-out of 1 second and 1 retry
    (``settings.DEFAULTS``). The port takes both protocols' commands whichever is named.
    ``format`` and ``verify`` are codes (1, 10, 11; 4, 5), Format and Verify members, or their
    names ("binary", "ascii", "tavix"; "checksum256", "crc16").

    Raises TypeError or ValueError for an argument that is not allowed, before the driver is
    called, and DriverError when the port cannot be opened."""
    address = read_port(port)
    settings = resolve(address, protocol, baud, format, verify, timeout, retries)
    driver = _library.driver()
    handle = ctypes.c_int32(0)
    line = (settings.baud, settings.timeout, settings.retries, int(settings.format), int(settings.verify))
    if address.kind is PortKind.COM:
        status = driver.velmarNrdPortOpenWinApi(ctypes.byref(handle), address.number, *line)
    elif address.kind is PortKind.TQ3:
        status = driver.velmarNrdPortOpenTQ3(ctypes.byref(handle), address.number, *line)
    else:
        status = driver.velmarNrdPortOpenDevice(ctypes.byref(handle), address.device, *line)
    if status != 0:
        detail = _library.words(driver.velmarNrdLastErrorMessage())
        raise DriverError(status, detail, context=f"port {address} cannot be opened")
    return Port(address, settings, handle.value)
