"""A throwaway PostgreSQL 15 server for the tool's database tests, and psql
against it."""
import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from processes import stop

PG_BIN = "/usr/lib/postgresql/15/bin"


# A throwaway PostgreSQL 15 server: its own folder, trust for local users, a
# Unix socket only; run as the postgres user when the tests run as root, since
# the server refuses to run as root. Stopped by its own process id.
@contextlib.contextmanager
def postgres_server():
    """Yields the folder of the server's socket, with the database qa of the user gate."""
    if not os.path.exists(f"{PG_BIN}/postgres"):
        pytest.fail("PostgreSQL 15 is missing: scripts/test-tool.sh installs postgresql-15")
    folder = tempfile.mkdtemp(prefix="y16index-pg-")
    user = {"user": "postgres", "group": "postgres"} if os.geteuid() == 0 else {}
    if user:
        shutil.chown(folder, "postgres", "postgres")
    data = os.path.join(folder, "data")
    subprocess.run([f"{PG_BIN}/initdb", "-D", data, "-A", "trust", "-U", "gate", "-E", "UTF8", "--locale=C",
                    "--no-sync"], check=True, capture_output=True, timeout=120, **user)
    server = subprocess.Popen([f"{PG_BIN}/postgres", "-D", data, "-c", "listen_addresses=", "-c",
                               f"unix_socket_directories={folder}", "-c", "fsync=off", "-c", "max_connections=40"],
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "log"), "wb"), **user)
    try:
        deadline = time.monotonic() + 60
        while subprocess.run([f"{PG_BIN}/pg_isready", "-q", "-h", folder, "-U", "gate"]).returncode != 0:
            assert server.poll() is None and time.monotonic() < deadline, open(os.path.join(folder, "log")).read()
            time.sleep(0.1)
        subprocess.run([f"{PG_BIN}/createdb", "-h", folder, "-U", "gate", "qa"], check=True, timeout=60)
        yield folder
    finally:
        stop(server, signal.SIGINT, timeout=60)  # SIGINT: a fast shutdown
        shutil.rmtree(folder, ignore_errors=True)


def psql(socket, sql):
    result = subprocess.run([f"{PG_BIN}/psql", "-h", socket, "-U", "gate", "-d", "qa", "-AtX", "-F", "|", "-c", sql],
                            capture_output=True, check=True, timeout=60)
    return [line.split("|") for line in result.stdout.decode().splitlines()]
