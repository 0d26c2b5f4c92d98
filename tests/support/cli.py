"""The command-line tool as its tests run it. Y16INDEX names the tool."""
import json
import os
import subprocess

from bits import bits
from library import FIELDS

TOOL = os.environ["Y16INDEX"]


def run(*args, timeout=120, **kwargs):
    """Runs the tool to its end with its output captured. Numbers among the
    arguments are written out; text, paths and bytes go as they are."""
    args = [a if isinstance(a, (str, bytes, os.PathLike)) else str(a) for a in args]
    return subprocess.run([TOOL, *args], capture_output=True, timeout=timeout, **kwargs)


def _number(text):
    # The tool writes -0.0 as "-0", which int() would make 0.
    return -0.0 if text == "-0" else int(text)


def json_rows(stdout):
    """The rows of --json output; null stands for a figure that is not finite."""
    return [json.loads(line, parse_int=_number) for line in stdout.decode().splitlines()]


def records(stdout):
    """The figures of each --json row, as bits(). A null, which the tool writes
    for any figure that is not finite, compares as NaN: where the library gives
    an infinity, check that field on its own."""
    return [bits([row[name] for name in FIELDS]) for row in json_rows(stdout)]
