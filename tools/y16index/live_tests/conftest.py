"""Puts tests/support, the Python test helpers every host's tests share, on
the import path."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tests", "support"))
if SUPPORT not in sys.path:
    sys.path.insert(0, SUPPORT)

from stop_signals import restore_stop_signals  # noqa: E402 (found through the path above)

restore_stop_signals()
