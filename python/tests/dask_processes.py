"""A dask scheduler and workers started as separate processes with the dask
command-line tools, on 127.0.0.1 and free ports, as on a cluster of
machines; each stopped by its own pid."""
import json
import os
import signal
import subprocess
import sys
import time

START_TIMEOUT = 60


def clean_environment(**extra):
    """The environment without anything that could point a Python at the
    package under test."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "Y16INDEX_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


def start_scheduler(folder, python=sys.executable):
    """Returns (process, address) once the scheduler has written its address."""
    scheduler_file = os.path.join(folder, "scheduler.json")
    process = _start([python, "-m", "dask", "scheduler", "--host", "127.0.0.1", "--port", "0",
                      "--no-dashboard", "--scheduler-file", scheduler_file],
                     folder, "scheduler", clean_environment())
    deadline = time.monotonic() + START_TIMEOUT
    while not os.path.exists(scheduler_file) or not os.path.getsize(scheduler_file):
        if process.poll() is not None or time.monotonic() > deadline:
            stop([process])
            raise RuntimeError("the scheduler did not start; see scheduler.log")
        time.sleep(0.05)
    time.sleep(0.05)  # the file is written in one go, but give it the moment
    with open(scheduler_file) as file:
        return process, json.load(file)["address"]


def start_worker(folder, address, name, python=sys.executable, **env):
    """A single-threaded worker without a nanny, so that its pid is the
    worker's own."""
    return _start([python, "-m", "dask", "worker", address, "--host", "127.0.0.1", "--nthreads",
                   "1", "--no-nanny", "--no-dashboard", "--name", name, "--death-timeout", "60"],
                  folder, name, clean_environment(**env))


def _start(command, folder, name, env):
    """The process, its output in FOLDER/NAME.log."""
    with open(os.path.join(folder, f"{name}.log"), "wb") as log:
        return subprocess.Popen(command, cwd=folder, env=env, stdout=log, stderr=log)


def wait_for_workers(client, names, timeout=START_TIMEOUT):
    """The addresses of the workers of these names, once all have joined."""
    deadline = time.monotonic() + timeout
    while True:
        workers = client.scheduler_info()["workers"]
        found = {info["name"]: address for address, info in workers.items()}
        if all(name in found for name in names):
            return [found[name] for name in names]
        if time.monotonic() > deadline:
            raise RuntimeError(f"workers {names} did not join within {timeout} s")
        time.sleep(0.05)


def stop(processes, timeout=30):
    """Ends each process by its pid: SIGTERM, then SIGKILL if it lingers."""
    for process in processes:
        if process.poll() is None:
            os.kill(process.pid, signal.SIGTERM)
    for process in processes:
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait(timeout)
