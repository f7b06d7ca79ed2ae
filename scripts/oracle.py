"""An oracle solver's verdict on every check of a script, for the campaigns of scripts/.

A check the oracle did not decide is never skipped silently: each one is a verdict of its own,
"timeout" (the oracle's time limit, or the process killed at the caller's limit) or "dropped"
(an error of the oracle on a command the check depends on, "unsupported", an unknown for any
reason but time, or no answer at all), which the campaigns count as failures of the run
(dropped, oracle_timeout).

z3 is asked (get-info :reason-unknown) after every check, which tells its time limit from its
other unknowns; other oracles' unknowns count as timeouts when they were given a time limit.
"""
import re
import subprocess

from diff_smt2 import parse_sexps, unparse

REASON = "(get-info :reason-unknown)"
TIME_REASONS = re.compile(r"timeout|canceled|resource|time limit|interrupted", re.I)
CHECK = re.compile(r"^\s*\((check-sat|check-sat-assuming)\b")


def with_reasons(text):
    """The script with the reason asked after every check (z3 only)."""
    out = []
    for line in text.splitlines():
        out.append(line)
        if CHECK.match(line):
            out.append(REASON)
    return "\n".join(out) + "\n"


def run(cmd, text, timeout):
    """The oracle's output and whether it was killed at the timeout (the output read until then
    kept)."""
    try:
        p = subprocess.run(cmd, input=text, capture_output=True, text=True, timeout=timeout)
        return p.stdout, False
    except subprocess.TimeoutExpired as e:
        got = e.stdout or b""
        return got.decode(errors="replace") if isinstance(got, bytes) else got, True


def verdicts(out, n, killed=False, independent=False, limited=True):
    """Each of the n checks' verdict in the oracle's output: sat, unsat, timeout or
    "dropped: why". An error taints the next check, and with independent=False (one
    incremental script) every later one; independent: each check's commands stand alone
    (blocks between push and pop). limited: an unknown without a told reason is a timeout."""
    got, errs, tainted = [], [], None
    items = parse_sexps(out or "")
    for j, x in enumerate(items):
        if isinstance(x, list) and x[:1] == ["error"] or x == "unsupported":
            errs.append(unparse(x)[:200])
            continue
        if x not in ("sat", "unsat", "unknown"):
            continue
        if len(got) >= n:
            break
        nxt = items[j + 1] if j + 1 < len(items) else None
        reason = nxt[1] if isinstance(nxt, list) and nxt[:1] == [":reason-unknown"] and \
            len(nxt) > 1 else None
        if errs and not independent:
            tainted = tainted or errs[0]
        why = tainted or (errs[0] if errs else None)
        errs = []
        if why:
            got.append("dropped: " + why)
        elif x != "unknown":
            got.append(x)
        elif reason is not None and TIME_REASONS.search(reason) or reason is None and limited:
            got.append("timeout")
        else:
            got.append("dropped: unknown %s" % (reason or ""))
    while len(got) < n:
        got.append("timeout" if killed else "dropped: no answer" + (
            " after " + errs[0] if errs else ""))
    return got


def count(vs, bump):
    """Counts the undecided verdicts: dropped, oracle_timeout."""
    for v in vs:
        if v == "timeout":
            bump("oracle_timeout")
        elif v.startswith("dropped"):
            bump("dropped")


def answer(v):
    """sat, unsat, or unknown for a check the oracle did not decide."""
    return v if v in ("sat", "unsat") else "unknown"
