"""The simulated brain for tests: velmarbrain on a pseudo-terminal, steered through its
control socket (docs/brain-control.md) to set and read points, make commands fail on
purpose and read back the commands it received.

    import velmar
    from velmar.testing import Brain

    with Brain() as brain, velmar.open_port(brain.path) as port:
        brain.set_points(5, [1, 2, 3])
        assert port.tavix(5, 2).values[:3] == (1, 2, 3)
        brain.fail_next(status=-3)
        ...                                   # the next command gets brain error -3
        print(brain.received())               # the commands the brain read

In a build tree the brain is the build's; installed, ``velmarbrain`` on the PATH, which the
Debian package velmar installs.
"""

from __future__ import annotations

import itertools
import json
import os
import selectors
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import warnings
from collections.abc import Iterable, Mapping, Sequence
from pathlib import Path
from types import TracebackType
from typing import Any, Optional, Union

from . import _build_config

#: The seconds Brain waits at most for the brain to start, answer or end.
DEADLINE_SECONDS = 20.0

# Made by Brain itself in its folder: not to be given.
_OWN_OPTIONS = ("--link", "--control", "--points", "--addresses")


class BrainControlError(RuntimeError):
    """velmarbrain refused a request (``error`` holds its words), did not answer, or ended.

    ``request`` is the request (a dict) it was about, None when the brain could not start."""

    def __init__(self, message: str, request: Optional[dict[str, Any]] = None, error: str = "") -> None:
        super().__init__(message)
        self.request = request
        self.error = error


def brain_program() -> str:
    """The velmarbrain to start: the build's in a build tree, else the one on the PATH."""
    if _build_config.PROGRAM_FOLDER is not None:
        program = os.path.join(_build_config.PROGRAM_FOLDER, "velmarbrain")
        if not os.access(program, os.X_OK):
            raise FileNotFoundError(f"velmar.testing: {program} is not built: build the target velmarbrain")
        return program
    found = shutil.which("velmarbrain")
    if found is None:
        raise FileNotFoundError(
            "velmar.testing: no velmarbrain on the PATH: it comes with the Debian package velmar "
            "(sudo apt-get install velmar)")
    return found


def _environment(env: Optional[Mapping[str, str]]) -> dict[str, str]:
    """The brain's environment: ``env``, else this process's without the sanitizer run-time
    preloaded for the interpreter (the brain, built with it, brings its own)."""
    if env is not None:
        return dict(env)
    environment = dict(os.environ)
    runtime = os.path.basename(_build_config.SANITIZER_RUNTIME)
    if runtime and "LD_PRELOAD" in environment:
        kept = [entry for entry in environment["LD_PRELOAD"].replace(":", " ").split()
                if os.path.basename(entry) != runtime]
        if kept:
            environment["LD_PRELOAD"] = " ".join(kept)
        else:
            del environment["LD_PRELOAD"]
    return environment


def _addresses(addresses: Union[str, Iterable[int]]) -> str:
    if isinstance(addresses, str):
        return addresses
    return ",".join(str(int(address)) for address in addresses)


class Brain:
    """velmarbrain on a pseudo-terminal, started at once and ready when made.

    ``flags``: velmarbrain's options, passed as they are ("--noise", "--delay", "50", ...;
    its own --help lists them). ``points``: the points it starts with, {address: [values]}.
    ``addresses``: the addresses it answers ("5,7,10-20" or ints; default every address).
    ``env``: its environment (default this process's). Its terminal's link, its control
    socket and its standard error are in a private folder (mode 700), removed by
    :meth:`close` (also at the end of a ``with`` block), which ends the brain.

    Raises FileNotFoundError when there is no velmarbrain, BrainControlError when it does not
    start (with what it said)."""

    def __init__(
        self,
        *flags: str,
        points: Optional[Mapping[int, Sequence[int]]] = None,
        addresses: Union[str, Iterable[int], None] = None,
        env: Optional[Mapping[str, str]] = None,
    ) -> None:
        for flag in flags:
            if not isinstance(flag, str):
                raise TypeError(f"flags: a str is needed, not {type(flag).__name__}")
            name = flag.split("=", 1)[0]
            # velmarbrain reads a long option's every unambiguous abbreviation as the option.
            if name.startswith("--") and any(option.startswith(name) for option in _OWN_OPTIONS):
                raise ValueError(f"flags: {name} is Brain's own: give points or addresses")
            if len(name) > 2 and "--help".startswith(name):
                raise ValueError(f"flags: {name} asks velmarbrain for its usage, not a brain")
        program = brain_program()
        self._lock = threading.Lock()
        self._ids = itertools.count(1)
        self._process: Optional[subprocess.Popen[bytes]] = None
        self._connection: Optional[socket.socket] = None
        self._folder = Path(tempfile.mkdtemp(prefix="velmarbrain-"))  # mode 700
        try:
            self.path = self._folder / "brain"
            self._control = self._folder / "control"
            self._stderr = self._folder / "stderr"
            # The flags first, so that the brain's own options come last and hold.
            arguments = [program, *flags, "--link", str(self.path), "--control", str(self._control)]
            if points is not None:
                points_file = self._folder / "points.json"
                points_file.write_text(json.dumps({str(int(a)): list(v) for a, v in points.items()}))
                arguments += ["--points", str(points_file)]
            if addresses is not None:
                arguments += ["--addresses", _addresses(addresses)]
            self.terminal = self._start(arguments, _environment(env))
            self._connect()
        except BaseException:
            self.close()
            raise

    # The steering --------------------------------------------------------------------

    def set_points(self, address: int, values: Iterable[int], first: int = 0) -> list[int]:
        """Sets the points of ``address`` from point ``first`` on to ``values``; the others keep
        theirs. Returns the address's 16 points."""
        answer = self._request({"op": "set_points", "address": address, "first": first, "values": list(values)})
        return list(answer["points"])

    def points(self, address: int) -> list[int]:
        """The 16 points of ``address``."""
        return list(self._request({"op": "get_points", "address": address})["points"])

    def fail_next(self, count: int = 1, *, status: Optional[int] = None, kind: Optional[str] = None,
                  address: Optional[int] = None, delay_ms: Optional[int] = None) -> list[dict[str, Any]]:
        """Makes the next ``count`` commands (to ``address``, or to any) fail: with brain error
        ``status`` (-8 to -1; ``status`` alone means the kind "brain_error"), or as ``kind``
        says: "silent" (no answer), "slow" (an answer after ``delay_ms``), "bad_check",
        "garbled". Returns the faults pending."""
        if kind is None:
            if status is None:
                raise TypeError("fail_next: give status (a brain error) or kind")
            kind = "brain_error"
        request: dict[str, Any] = {"op": "fault", "kind": kind, "count": count}
        for name, value in (("status", status), ("address", address), ("delay_ms", delay_ms)):
            if value is not None:
                request[name] = value
        return list(self._request(request)["faults"])

    def faults(self) -> list[dict[str, Any]]:
        """The faults pending, in order: "kind", "count" (commands left), "address" (None:
        any), and "delay_ms" or "status"."""
        return list(self._request({"op": "faults"})["faults"])

    def clear_faults(self) -> int:
        """Drops the faults pending; returns how many there were."""
        return int(self._request({"op": "clear_faults"})["cleared"])

    def received(self, clear: bool = False) -> list[dict[str, Any]]:
        """The commands the brain received, oldest first (the last 10000), each a dict:
        "time", "format", "kind" ("T" or "N"), "sequence", "address", "command", "values",
        "verified", "action" ("answered" or the fault applied) and "status". With ``clear``,
        the list is emptied after."""
        return list(self._request({"op": "received", "clear": clear})["commands"])

    # The process -----------------------------------------------------------------------

    @property
    def pid(self) -> Optional[int]:
        return self._process.pid if self._process is not None else None

    @property
    def returncode(self) -> Optional[int]:
        """The brain's exit status once it ended (0 after :meth:`close`), else None."""
        return self._process.poll() if self._process is not None else None

    def close(self) -> None:
        """Ends the brain (SIGTERM; SIGKILL if it does not end in time) and removes its folder.
        Closing twice does nothing."""
        with self._lock:
            if self._connection is not None:
                reader = getattr(self, "_reader", None)  # none when the connection failed
                if reader is not None:
                    reader.close()
                self._connection.close()
                self._connection = None
            if self._process is not None:
                if self._process.poll() is None:
                    self._process.send_signal(signal.SIGTERM)
                    try:
                        self._process.wait(DEADLINE_SECONDS)
                    except subprocess.TimeoutExpired:
                        self._process.kill()
                        self._process.wait()
                if self._process.stdout is not None:
                    self._process.stdout.close()
            if self._folder.exists():
                shutil.rmtree(self._folder, ignore_errors=True)

    @property
    def closed(self) -> bool:
        return not self._folder.exists()

    def __enter__(self) -> Brain:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 traceback: TracebackType | None) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_folder", None) is not None and self._folder.exists():
            try:
                warnings.warn(f"brain {self.path} was never closed", ResourceWarning, source=self, stacklevel=2)
                self.close()
            except Exception:  # the interpreter may be shutting down
                pass

    def __repr__(self) -> str:
        return f"<velmar.testing.Brain {self.path} {'closed' if self.closed else 'running'}>"

    # ---------------------------------------------------------------------------------------

    def _said(self) -> str:
        try:
            return self._stderr.read_text(errors="replace").strip()
        except OSError:
            return ""

    def _ended(self, request: Optional[dict[str, Any]]) -> BrainControlError:
        assert self._process is not None
        try:
            code = self._process.wait(2.0)  # one that closed its socket to end is given the time
        except subprocess.TimeoutExpired:
            return BrainControlError("velmarbrain closed the control connection", request)
        said = self._said()
        return BrainControlError(f"velmarbrain ended (exit status {code})" + (f": {said}" if said else ""),
                                 request)

    def _start(self, arguments: list[str], environment: dict[str, str]) -> str:
        with open(self._stderr, "wb") as stderr:
            self._process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=stderr, env=environment)
        assert self._process.stdout is not None
        # The brain prints its terminal once its control socket listens: then it is ready.
        with selectors.DefaultSelector() as selector:
            selector.register(self._process.stdout, selectors.EVENT_READ)
            ready = selector.select(DEADLINE_SECONDS)
        line = self._process.stdout.readline() if ready else b""
        if not line.endswith(b"\n"):
            if self._process.poll() is None and not ready:
                raise BrainControlError(f"velmarbrain did not start within {DEADLINE_SECONDS:g} seconds")
            raise self._ended(None)
        return line.decode(errors="replace").rstrip("\n")

    def _connect(self) -> None:
        self._connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._connection.settimeout(DEADLINE_SECONDS)
        self._connection.connect(str(self._control))
        self._reader = self._connection.makefile("rb")
        hello = self._request({"op": "hello"})
        if hello.get("terminal") != self.terminal:
            raise BrainControlError(f"velmarbrain's control socket belongs to another brain ({hello})")

    def _request(self, request: dict[str, Any]) -> dict[str, Any]:
        with self._lock:
            if self._connection is None:
                raise BrainControlError(f"the brain {self.path} is closed", request)
            number = next(self._ids)
            line = json.dumps({**request, "id": number}, allow_nan=False).encode() + b"\n"
            try:
                self._connection.sendall(line)
                answer_line = self._reader.readline()
            except TimeoutError:
                raise BrainControlError(
                    f"velmarbrain did not answer {request['op']} within {DEADLINE_SECONDS:g} seconds", request
                ) from None
            except OSError:
                answer_line = b""
            if not answer_line.endswith(b"\n"):
                raise self._ended(request)
        answer: dict[str, Any] = json.loads(answer_line)
        if answer.get("id") != number:
            raise BrainControlError(f"velmarbrain answered another request: {answer}", request)
        if answer.get("ok") is not True:
            error = str(answer.get("error", answer))
            raise BrainControlError(f"velmarbrain refused {request['op']}: {error}", request, error)
        return answer
