"""Checks of what callers pass, before any of it reaches the C libraries.

Where velmar has a usage error for the same input, the message is velmar's, naming the
argument where velmar names its option: ``velmar tavix --baud 1234`` says "--baud: 1234 is
not allowed: one of 300, ...", ``open_port(..., baud=1234)`` "baud: 1234 is not allowed: one
of 300, ...". A wrong type is a TypeError; a value of the right type that is not allowed a
ValueError.
"""

from __future__ import annotations

import collections.abc
import ctypes
import itertools
import operator
import re
from typing import Callable

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def _type_name(value: object) -> str:
    return type(value).__name__


def integer(value: object, name: str, bits: int = 32) -> int:
    """A signed integer of ``bits`` bits: an int (or what stands for one, such as a NumPy
    integer), never a bool, a float, a string or None."""
    if isinstance(value, bool):
        raise TypeError(f"{name}: an int is needed, not bool")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name}: an int is needed, not {_type_name(value)}") from None
    if not -(2 ** (bits - 1)) <= number < 2 ** (bits - 1):
        raise ValueError(f'{name}: "{number}" does not fit in {bits} bits')
    return number


def allowed(value: object, name: str, valid: Callable[[int], bool], words: str) -> int:
    """An integer that ``valid`` takes; ``words`` say which ones are."""
    number = integer(value, name)
    if not valid(number):
        raise ValueError(f"{name}: {number} is not allowed: {words}")
    return number


def integers(values: object, count: int, name: str) -> list[int]:
    """Up to ``count`` integers, the missing ones at the end 0 (None: all 0), as velmar reads a
    list option."""
    if values is None:
        return [0] * count
    if isinstance(values, (str, bytes, bytearray)) or not isinstance(values, collections.abc.Iterable):
        raise TypeError(f"{name}: a sequence of ints is needed, not {_type_name(values)}")
    # Read as velmar reads the list, in order: one entry more than allowed tells a list that
    # is too long (and an endless iterator ends there).
    numbers: list[int] = []
    for index, item in enumerate(itertools.islice(values, count + 1)):
        if index >= count:
            raise ValueError(f"{name}: more than {count} values")
        if isinstance(item, bool):
            raise TypeError(f"{name}[{index}]: an int is needed, not bool")
        try:
            operator.index(item)
        except TypeError:
            raise TypeError(f"{name}[{index}]: an int is needed, not {_type_name(item)}") from None
        numbers.append(integer(item, name))
    return numbers + [0] * (count - len(numbers))


# A decimal number as velmar reads one of seconds: digits with at most one period, and an
# exponent; no sign but "+", no infinity, no NaN.
_DECIMAL = re.compile(r"\+?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")


def seconds(value: object, name: str, maximum: int) -> float:
    """A number of seconds above 0 and at most ``maximum`` that a single-precision float
    holds above 0 (the driver's time-out is one)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name}: a number of seconds (int or float) is needed, not {_type_name(value)}")
    text = str(value)
    bounds = f"seconds above 0, at most {maximum}"
    if not _DECIMAL.fullmatch(text):
        raise ValueError(f'{name}: "{text}" is no number of {bounds}')
    number = float(text)  # from the text, as velmar: an int too large for a float is inf
    if not (number > 0.0) or number > maximum or not (ctypes.c_float(number).value > 0.0):
        raise ValueError(f'{name}: "{text}" is out of range: {bounds}')
    return number
