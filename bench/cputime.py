"""Processor time of a child process, for the by-hand benchmark drivers."""
import os
import subprocess


def run_timed(cmd, timeout):
    """Runs cmd; returns (stdout, processor seconds of the child), or (None, timeout)."""
    before = os.times()
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, timeout
    after = os.times()
    return p.stdout, (after.children_user - before.children_user) + (
        after.children_system - before.children_system)
