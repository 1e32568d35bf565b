"""The Python package's tests run against the build: the simulated brain on a
pseudo-terminal and the velmar program, both from the build's bin/ (VELMAR_TEST_BIN_DIR)."""

from __future__ import annotations

import os
import selectors
import subprocess
import time
from pathlib import Path
from typing import Callable, Iterator

import pytest

BIN_DIR = Path(os.environ.get("VELMAR_TEST_BIN_DIR", ""))
DEADLINE_SECONDS = 20.0


def child_environment() -> dict[str, str]:
    """The environment of a program the tests start: the tests' own (the port store, the
    ports file, ...), without the sanitizer run-time that only the interpreter needs preloaded
    and with the tests' usual sanitizer settings."""
    environment = dict(os.environ)
    environment.pop("LD_PRELOAD", None)
    child_options = environment.pop("VELMAR_TEST_CHILD_ASAN_OPTIONS", None)
    if child_options is not None:
        environment["ASAN_OPTIONS"] = child_options
    return environment


def run_velmar(*arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [str(BIN_DIR / "velmar"), *arguments],
        env=child_environment(),
        capture_output=True,
        text=True,
        timeout=120,
    )


class Brain:
    """velmarbrain on a pseudo-terminal, reached through a symbolic link in a test's folder."""

    def __init__(self, folder: Path, options: tuple[str, ...], log: Path | None) -> None:
        self.path = folder / "brain"
        arguments = [str(BIN_DIR / "velmarbrain"), "--link", str(self.path), *options]
        stderr = open(log, "wb") if log is not None else subprocess.DEVNULL
        try:
            self._process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=stderr, env=child_environment())
        finally:
            if log is not None:
                stderr.close()
        # The first line it prints is its terminal: then it answers.
        assert self._process.stdout is not None
        with selectors.DefaultSelector() as selector:
            selector.register(self._process.stdout, selectors.EVENT_READ)
            ready = selector.select(DEADLINE_SECONDS)
        line = self._process.stdout.readline() if ready else b""
        self._process.stdout.close()
        if not line.strip():
            self.stop()
            raise RuntimeError("velmarbrain did not start")

    def stop(self) -> None:
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(DEADLINE_SECONDS)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()


@pytest.fixture(autouse=True)
def own_environment(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    """Each test has its own port store, ports file and traffic sockets' folder."""
    if not (BIN_DIR / "velmarbrain").exists():
        pytest.fail("VELMAR_TEST_BIN_DIR must name the build's bin/ folder (ctest sets it)")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        folder = tmp_path / name.lower()
        folder.mkdir(mode=0o700)
        monkeypatch.setenv(name, str(folder))
    monkeypatch.setenv("VELMARCOM_DB", str(tmp_path / "devices.db"))
    # The programs the package starts itself (velmar.testing's brain) inherit this process's
    # environment: they get the tests' sanitizer settings (the interpreter read its own when
    # it started). The sanitizer run-time preloaded for the interpreter they must shed alone.
    child_options = os.environ.get("VELMAR_TEST_CHILD_ASAN_OPTIONS")
    if child_options is not None:
        monkeypatch.setenv("ASAN_OPTIONS", child_options)
    for name in list(os.environ):
        if name.startswith(("VELMAR_COM", "VELMAR_IO_")):
            monkeypatch.delenv(name)


StartBrain = Callable[..., Brain]


@pytest.fixture
def start_brain(tmp_path: Path) -> Iterator[StartBrain]:
    """Starts velmarbrain with the options given (log=PATH: its standard error, with
    --verbose each command it read); every brain started is stopped at the test's end."""
    brains: list[Brain] = []

    def start(*options: str, log: Path | None = None) -> Brain:
        folder = tmp_path / f"brain{len(brains)}"
        folder.mkdir()
        brains.append(Brain(folder, options, log))
        return brains[-1]

    yield start
    for brain in brains:
        brain.stop()


@pytest.fixture
def brain(start_brain: StartBrain) -> Brain:
    """A brain that answers every address."""
    return start_brain()


def wait_until(condition: Callable[[], bool], what: str) -> None:
    deadline = time.monotonic() + DEADLINE_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"never came: {what}")
        time.sleep(0.01)
