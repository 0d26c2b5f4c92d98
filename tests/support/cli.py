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


# Started straight from the test's process, the tool would be charged that
# process's peak memory as its own (Linux counts the memory a process held
# before exec): it runs as the grandchild of a small Python process instead,
# which writes the status and the tool's own peak to the pipe it is given.
_MEASURE = """import os, resource, sys
report = int(sys.argv[1])
os.set_inheritable(report, False)
if sys.argv[2] != "-":
    limit = int(sys.argv[2])
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
pid = os.posix_spawn(sys.argv[3], sys.argv[3:], os.environ)
_, status, usage = os.wait4(pid, 0)
os.write(report, b"%d %d" % (os.waitstatus_to_exitcode(status), usage.ru_maxrss))
"""


def run_measured(args, tmp_path, address_space=None):
    """Runs the tool with its output in files, its address space limited to
    `address_space` bytes if given; returns the exit status, stdout, stderr
    and the peak resident memory of that process alone, in MiB."""
    out, err = tmp_path / "out.txt", tmp_path / "err.txt"
    limit = "-" if address_space is None else str(address_space)
    read_end, write_end = os.pipe()
    with open(out, "wb") as o, open(err, "wb") as e, os.fdopen(read_end, "rb") as report:
        with subprocess.Popen(["/usr/bin/python3", "-I", "-S", "-c", _MEASURE, str(write_end), limit, TOOL,
                               *map(str, args)],
                              stdout=o, stderr=e, pass_fds=(write_end,)):
            os.close(write_end)
            status, peak = map(int, report.read().split())
    return status, out.read_bytes(), err.read_bytes(), peak / 1024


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
