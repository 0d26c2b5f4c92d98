"""Figures compared bit for bit, for the Python tests of every host.

bits() turns each figure into a value that equals another exactly when both
are the same double: a whole number into an int (so that a double the tool
writes as "5000" matches the library's 5000.0), any other double into
float.hex(), exact and readable in a failure; -0.0 stays apart from 0. Any NaN
matches any NaN, as in bits.h: the sign of a NaN made by 0/0 differs between
processors, and text outputs cannot carry it. None, how JSON and SQL hold a
NaN, is a NaN too."""
import math


def bits(values):
    """The comparable forms of `values`: a record's figures, a row of them or
    a numpy column."""
    return [_bits(v) for v in values]


def _bits(value):
    if value is None:
        return "nan"
    x = float(value)
    negative_zero = x == 0 and math.copysign(1.0, x) < 0
    if x.is_integer() and not negative_zero:
        return int(x)
    return x.hex()
