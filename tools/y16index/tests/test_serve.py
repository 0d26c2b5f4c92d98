"""--serve: the server a run starts on loopback, what it refuses, how it ends,
and /metrics scraped by Debian's Prometheus server while frames arrive."""
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import time
import urllib.parse
import urllib.request

import numpy as np
import pytest

from cli import TOOL, json_rows, run
from processes import stop

WIDTH, HEIGHT = 32, 24
PROMETHEUS = shutil.which("prometheus") or "/usr/bin/prometheus"


def frames(count):
    """Raw frames whose spread grows with k % 4, so that --max stdDev=60 fails half."""
    rng = np.random.default_rng(7)
    return [rng.integers(1000, 1000 + 100 * (k % 4 + 1), WIDTH * HEIGHT).astype("<u2").tobytes()
            for k in range(count)]


class Serving:
    """The tool reading raw frames from a pipe, serving on a free loopback port."""

    def __init__(self, *args):
        self.process = subprocess.Popen(
            [TOOL, "--serve", "127.0.0.1:0", "--json", "--width", str(WIDTH), "--height", str(HEIGHT),
             *args, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.process.stderr.readline().decode()
        found = re.search(r"live view at http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.stop()  # not yet the fixture's to stop
        assert found, line
        self.port = int(found.group(1))

    def request(self, path, host=None, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request(method, path, headers={"Host": host or f"127.0.0.1:{self.port}"})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, body

    def end(self):
        """Closes the frames' pipe and waits for the run's end."""
        stdout, stderr = self.process.communicate(timeout=60)
        return self.process.returncode, stdout, stderr

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()


@pytest.fixture
def serving():
    started = []

    def start(*args):
        started.append(Serving(*args))
        return started[-1]

    yield start
    for s in started:
        s.stop()


def test_answers_its_own_host_only_reads_only_and_closes_with_the_run(serving):
    s = serving()
    s.process.stdin.write(b"".join(frames(3)))
    s.process.stdin.flush()
    for host, method, status in [(None, "GET", 200), (f"localhost:{s.port}", "GET", 200),
                                 ("evil.example", "GET", 421), (f"evil.example:{s.port}", "GET", 421),
                                 (None, "POST", 405), (None, "DELETE", 405), (None, "PUT", 405)]:
        assert s.request("/metrics", host, method)[0] == status, (host, method)
    status, page = s.request("/")
    assert status == 200 and b"Content-Security-Policy" in page and b"'wasm-unsafe-eval'" in page
    assert s.request("/no/such/thing")[0] == 404
    code, stdout, _ = s.end()
    assert code == 0 and len(json_rows(stdout)) == 3
    # The run's end closed the server.
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", s.port), timeout=5)


def test_connections_beyond_eight_are_refused(serving):
    s = serving()
    held = [socket.create_connection(("127.0.0.1", s.port), timeout=10) for _ in range(8)]
    try:
        # Each of the eight is in the middle of its request.
        for h in held:
            h.sendall(b"GET /metrics HTTP/1.1\r\n")
        assert s.request("/metrics")[0] == 503
    finally:
        for h in held:
            h.close()
    # Their places free again once they are gone.
    deadline = time.monotonic() + 10
    while s.request("/metrics")[0] != 200:
        assert time.monotonic() < deadline
        time.sleep(0.05)
    s.process.stdin.write(frames(1)[0])
    assert s.end()[0] == 0


def test_the_server_and_its_libraries_are_loaded_only_with_serve(serving):
    def mapped_http_library(process):
        # The first frame's line: the run has started, its outputs are open.
        process.stdin.write(frames(1)[0])
        process.stdin.flush()
        assert process.stdout.readline()
        with open(f"/proc/{process.pid}/maps") as maps:
            return "libcpp-httplib" in maps.read()

    plain = subprocess.Popen([TOOL, "--json", "--width", str(WIDTH), "--height", str(HEIGHT), "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert not mapped_http_library(plain)
    finally:
        plain.kill()
        plain.communicate()
    assert mapped_http_library(serving().process)


def test_a_taken_port_is_a_bad_command_line_before_any_frame(tmp_path):
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    try:
        raw = tmp_path / "f.raw"
        raw.write_bytes(b"".join(frames(2)))
        port = taken.getsockname()[1]
        result = run("--serve", f"127.0.0.1:{port}", "--width", WIDTH, "--height", HEIGHT, raw)
    finally:
        taken.close()
    assert result.returncode == 2
    assert f"cannot listen on 127.0.0.1:{port}".encode() in result.stderr
    assert result.stdout == b""
    for bad in ["localhost:99999", "host:", "::1:80"]:
        assert run("--serve", bad, "--width", WIDTH, "--height", HEIGHT, raw).returncode == 2, bad
    assert run("--serve-linger", "5", "--width", WIDTH, "--height", HEIGHT, raw).returncode == 2


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def prometheus_value(port, query):
    url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": query})
    with urllib.request.urlopen(url, timeout=10) as response:
        result = json.load(response)["data"]["result"]
    return [float(r["value"][1]) for r in result]


def wait_for(port, query, value, seconds=60):
    deadline = time.monotonic() + seconds
    while prometheus_value(port, query) != [value]:
        assert time.monotonic() < deadline, (query, prometheus_value(port, query), value)
        time.sleep(0.2)


@pytest.mark.skipif(not os.path.exists(PROMETHEUS), reason="Debian's prometheus is not installed")
def test_prometheus_scrapes_counts_that_rise_to_the_closing_ones(serving, tmp_path):
    s = serving("--max", "stdDev=60", "--label", "SN-7", "--serve-linger", "600")
    port = free_port()
    (tmp_path / "prometheus.yml").write_text(
        "global:\n  scrape_interval: 250ms\n  scrape_timeout: 200ms\nscrape_configs:\n"
        f"  - job_name: y16index\n    static_configs:\n      - targets: ['127.0.0.1:{s.port}']\n")
    with open(tmp_path / "prometheus.log", "wb") as log:
        prometheus = subprocess.Popen(
            [PROMETHEUS, f"--config.file={tmp_path / 'prometheus.yml'}",
             f"--storage.tsdb.path={tmp_path / 'data'}", f"--web.listen-address=127.0.0.1:{port}"],
            stdout=log, stderr=log)
    try:
        deadline = time.monotonic() + 60
        while True:
            try:
                prometheus_value(port, "up")
                break
            except OSError:
                assert prometheus.poll() is None and time.monotonic() < deadline
                time.sleep(0.2)
        sent = frames(40)
        s.process.stdin.write(b"".join(sent[:16]))
        s.process.stdin.flush()
        wait_for(port, "y16index_frames_evaluated_total", 16)
        wait_for(port, 'y16index_run_status{status="running"}', 1)
        s.process.stdin.write(b"".join(sent[16:]))
        s.process.stdin.close()
        # The page stays up after the run (--serve-linger): its lines, read as they come.
        rows = json_rows(b"".join(s.process.stdout.readline() for _ in range(40)))
        wait_for(port, 'y16index_run_status{status="complete"}', 1)
        failed = sum(row["verdict"] == "fail" for row in rows)
        assert len(rows) == 40 and 0 < failed < 40
        for result, count in [("evaluated", 40), ("passed", 40 - failed), ("failed", failed),
                              ("damaged", 0), ("lost", 0)]:
            assert prometheus_value(port, f"y16index_frames_{result}_total") == [count], result
        assert prometheus_value(port, 'y16index_figure{figure="stdDev"}') == [rows[-1]["stdDev"]]
        assert prometheus_value(port, 'y16index_run_info{label="SN-7"}') == [1]
    finally:
        stop(prometheus, timeout=30)
