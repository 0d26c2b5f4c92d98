"""No result lost to a PostgreSQL outage: a server restarted mid-run in fast
and in immediate mode, one that is down when the run starts, and 8 writers
across a restart. The server is the tests' own, on a Unix socket in a
temporary folder, run through pg_ctl so that it can be restarted, and stopped
by its process id. The restart lands mid-run because the tests feed the
frames through a pipe and restart only once they have seen rows arrive."""
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import pytest

from cli import TOOL
from formats import raw_bytes
from frames import thermal
from postgres import PG_BIN

W, H = 32, 24
FRAME = raw_bytes([thermal(W, H, 5)])


class Server:
    """A PostgreSQL 15 server in a folder of its own, as the postgres user when the tests run as root."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="y16index-pg-outage-")
        self.user = {"user": "postgres", "group": "postgres"} if os.geteuid() == 0 else {}
        if self.user:
            shutil.chown(self.folder, "postgres", "postgres")
        self.data = os.path.join(self.folder, "data")
        subprocess.run([f"{PG_BIN}/initdb", "-D", self.data, "-A", "trust", "-U", "gate", "-E", "UTF8",
                        "--locale=C", "--no-sync"], check=True, capture_output=True, timeout=120, **self.user)

    def pg_ctl(self, *args):
        subprocess.run([f"{PG_BIN}/pg_ctl", "-D", self.data, "-w", "-t", "60", *args], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **self.user)

    def start(self):
        self.pg_ctl("-l", os.path.join(self.folder, "log"), "-o",
                    f"-c listen_addresses= -c unix_socket_directories={self.folder} -c fsync=off"
                    " -c max_connections=40", "start")

    def restart(self, mode):
        self.pg_ctl("-m", mode, "restart")

    def stop(self):
        """Fast shutdown of the postmaster, by the process id it wrote."""
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            pid = int(f.readline())
        os.kill(pid, signal.SIGINT)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)

    def sql(self, query):
        result = subprocess.run([f"{PG_BIN}/psql", "-h", self.folder, "-U", "gate", "-d", "postgres", "-AtX",
                                 "-F", "|", "-c", query], capture_output=True, check=True, timeout=60)
        return [tuple(line.split("|")) for line in result.stdout.decode().splitlines()]

    def uri(self):
        return f"postgresql://gate:s3cret@/postgres?host={self.folder}"


@pytest.fixture(scope="module")
def server():
    s = Server()
    s.start()
    try:
        yield s
    finally:
        s.stop()
        shutil.rmtree(s.folder, ignore_errors=True)


def feeding(server, spool, label):
    """A tool run that reads raw frames from the pipe the test writes to."""
    return subprocess.Popen([TOOL, "-", "--width", str(W), "--height", str(H), "--db", server.uri(), "--spool",
                             str(spool), "--label", label], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def stored(server, label):
    rows = server.sql(f"SELECT count(f.run_id) FROM runs r LEFT JOIN frames f ON f.run_id = r.id"
                      f" WHERE r.label = '{label}'")
    return int(rows[0][0]) if rows else 0


def wait_for_rows(server, labels, count):
    deadline = time.monotonic() + 60
    while any(stored(server, label) < count for label in labels):
        assert time.monotonic() < deadline, "the rows did not arrive"
        time.sleep(0.05)


def finish(process, frames):
    """The rest of the frames, slowly, so that the tool meets the restarted server mid-run; then the end."""
    for _ in range(3):
        process.stdin.write(FRAME * (frames // 3))
        process.stdin.flush()
        time.sleep(0.4)
    process.stdin.close()
    return process.wait(timeout=120), process.stderr.read().decode()


def assert_whole(server, label, frames):
    assert server.sql(f"SELECT status, frames_evaluated, (SELECT count(DISTINCT frame) FROM frames"
                      f" WHERE run_id = runs.id), (SELECT count(*) FROM frames WHERE run_id = runs.id)"
                      f" FROM runs WHERE label = '{label}'") == [("complete", str(frames), str(frames), str(frames))]


@pytest.mark.parametrize("mode", ["fast", "immediate"])
def test_a_restart_mid_run_loses_no_row(server, tmp_path, mode):
    label = f"restart-{mode}"
    process = feeding(server, tmp_path / "spool", label)
    process.stdin.write(FRAME * 300)
    process.stdin.flush()
    wait_for_rows(server, [label], 256)  # one batch stored: the run is under way
    server.restart(mode)
    status, err = finish(process, 300)
    assert status == 0, err
    print(f"pg_ctl restart -m {mode} mid-run: 600 rows expected, {stored(server, label)} stored")
    assert_whole(server, label, 600)
    assert not (tmp_path / "spool").exists() or os.listdir(tmp_path / "spool") == []


def test_eight_writers_across_a_restart(server, tmp_path):
    labels = [f"writer-{i}" for i in range(8)]
    processes = [feeding(server, tmp_path / "spool", label) for label in labels]
    for p in processes:
        p.stdin.write(FRAME * 300)
        p.stdin.flush()
    wait_for_rows(server, labels, 256)
    server.restart("fast")
    for p in processes:
        p.stdin.write(FRAME * 300)
        p.stdin.close()
    for p in processes:
        assert p.wait(timeout=120) == 0, p.stderr.read()
    for label in labels:
        assert_whole(server, label, 600)


def test_a_server_down_at_the_start_gets_the_rows_with_the_next_run(server, tmp_path):
    frames = 9000  # more than wait in memory: the spool takes them during the run
    path = tmp_path / "long.raw"
    path.write_bytes(FRAME * frames)
    spool = tmp_path / "spool"
    args = ["--width", str(W), "--height", str(H), "--db", server.uri(), "--spool", str(spool), "--label"]
    server.stop()
    try:
        down = subprocess.run([TOOL, path, *args, "down"], capture_output=True, timeout=120)
    finally:
        server.start()
    err = down.stderr.decode()
    assert down.returncode == 1 and down.stdout.count(b"\n") == frames + 1, err
    assert f"results database: {frames} rows and the run's end still wait in the spool" in err, err
    [name] = os.listdir(spool)
    assert stat.S_IMODE(os.stat(spool).st_mode) == 0o700 and stat.S_IMODE(os.stat(spool / name).st_mode) == 0o600
    assert b"s3cret" not in (spool / name).read_bytes() and "s3cret" not in err
    assert server.sql("SELECT count(*) FROM pg_tables WHERE tablename = 'runs'") == [("0",)] or stored(
        server, "down") == 0

    up = subprocess.run([TOOL, path, *args, "up"], capture_output=True, timeout=120)
    assert up.returncode == 0, up.stderr
    assert f"sent 1 earlier runs from the spool, {frames} rows" in up.stderr.decode()
    assert os.listdir(spool) == []
    assert_whole(server, "down", frames)
    assert_whole(server, "up", frames)
    # Sent once: a third run finds nothing more to send.
    again = subprocess.run([TOOL, path, *args, "again"], capture_output=True, timeout=120)
    assert again.returncode == 0 and b"spool" not in again.stderr
    assert_whole(server, "down", frames)
