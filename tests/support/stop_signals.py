"""Stop signals as a terminal gives them.

A runner started with nohup, or in the background of a script, hands its
processes SIGHUP and SIGINT ignored, and the tool keeps a signal it was
given ignored (as nohup asks). Tests that stop it with those signals, as a
user does with Ctrl-C or by closing the terminal, need them at their
defaults in the processes they start."""
import signal


def restore_stop_signals():
    """SIGINT and SIGHUP back at their defaults where this process was given them ignored."""
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    if signal.getsignal(signal.SIGHUP) == signal.SIG_IGN:
        signal.signal(signal.SIGHUP, signal.SIG_DFL)
