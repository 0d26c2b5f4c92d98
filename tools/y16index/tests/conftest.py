"""Puts tests/support, the Python test helpers every host's tests share, on
the import path; and the fixtures of the tool's tests."""
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tests", "support"))
if SUPPORT not in sys.path:
    sys.path.insert(0, SUPPORT)

from stop_signals import restore_stop_signals  # noqa: E402 (found through the path above)

restore_stop_signals()

from postgres import postgres_server  # noqa: E402 (found through the path above)


@pytest.fixture(scope="module")
def postgres():
    """A PostgreSQL server of the module's own: the folder of its socket."""
    with postgres_server() as socket:
        yield socket


@pytest.fixture(scope="session", autouse=True)
def private_spool(tmp_path_factory):
    """Rows a test's run could not store wait in a spool of the session's, never in the home folder."""
    os.environ["XDG_STATE_HOME"] = str(tmp_path_factory.mktemp("state"))
