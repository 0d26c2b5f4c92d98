"""Stopping what a test started: a server, a camera, a tool run."""
import signal
import subprocess


def stop(process, how=signal.SIGTERM, timeout=10):
    """Ends a process the test started, by its own pid: `how`, then SIGKILL
    when it is not gone within `timeout` seconds."""
    if process.poll() is None:
        process.send_signal(how)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
