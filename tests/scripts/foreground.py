"""Runs a command as a terminal runs what is typed: in a process group of its
own (its leader's id is the command's), SIGINT at its default, so that a
test can press "Ctrl+C" with kill -INT -- -PID."""
import os
import signal
import sys

signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])
