"""Shared helpers of the timing scripts: where the executable is, and one timed run."""

import os
import subprocess
import time


def default_tarnsol():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "tarnsol")


def timed(tarnsol, path, args=()):
    """Wall time of one run of the executable on a file, output discarded."""
    start = time.monotonic()
    subprocess.run([tarnsol, *args, path], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    return time.monotonic() - start
