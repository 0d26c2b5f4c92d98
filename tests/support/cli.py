"""The command-line tool as its tests run it. Y16INDEX names the tool."""
import json
import os
import resource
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


def run_measured(args, tmp_path, address_space=None):
    """Runs the tool with its output in files, its address space limited to
    `address_space` bytes if given; returns the exit status, stdout, stderr
    and the peak resident memory of that process alone, in MiB."""
    out, err = tmp_path / "out.txt", tmp_path / "err.txt"
    limit = None
    if address_space is not None:
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))  # noqa: E731
    with open(out, "wb") as o, open(err, "wb") as e:
        process = subprocess.Popen([TOOL, *map(str, args)], stdout=o, stderr=e, preexec_fn=limit)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, out.read_bytes(), err.read_bytes(), usage.ru_maxrss / 1024


def sanitized():
    """Whether the tool is built with a sanitizer, whose runtime reserves far
    more address space than the limit below allows."""
    linked = subprocess.run(["ldd", TOOL], capture_output=True, text=True, check=True).stdout
    return "libasan" in linked or "libtsan" in linked


def as_nobody():
    """Runs the child as an ordinary user where the tests run as root, whom file modes do not stop."""
    if os.geteuid() != 0:
        return {}
    return {"user": "nobody", "group": "nogroup"}
