"""Starts Orca with its debug log written line by line.

Orca opens its debug file with Python's default buffering, so what it says
reaches the file late or never; here that one file is opened line-buffered.
Usage: orca-run.py <log file> [orca options...]. Run under /usr/bin/python3,
whose pyatspi Orca needs.
"""

import builtins
import importlib.machinery
import importlib.util
import os
import sys

log = os.path.abspath(sys.argv[1])
real_open = builtins.open


def open_line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if isinstance(file, str) and os.path.abspath(file) == log and ("w" in mode or "a" in mode):
        buffering = 1
    return real_open(file, mode, buffering, *args, **kwargs)


builtins.open = open_line_buffered
sys.argv = ["orca", "--debug-file=" + log] + sys.argv[2:]

# Orca refuses to start while any other Orca of this user runs (pgrep by
# name), wherever it runs. Each test's Orca has a display, buses and home of
# its own, so another one (a parallel test's, a developer's) is no clash.
loader = importlib.machinery.SourceFileLoader("orca_launcher", "/usr/bin/orca")
launcher = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
loader.exec_module(launcher)
launcher.otherOrcas = lambda: []
sys.exit(launcher.main())
