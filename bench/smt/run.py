#!/usr/bin/env python3
"""Runs tarnsol over an index of SMT-LIB v2 benchmarks and prints a per-logic table.

The index has one line per script: path (relative to the index's folder), logic, and the
expected answers in order joined by ",". Each script runs with a wall-clock limit; its outcome
is one of
  right    every check answered as expected,
  wrong    some check answered sat where unsat was expected or the reverse, and no command
           got an error response,
  unknown  an answer was unknown, answers are missing, or the time limit ran out,
  error    some command got an (error ...) response (later answers then may stand on fewer
           assertions, so they are not judged), or the solver crashed.
Wrong answers come first with the command that reproduces them, then the error responses
grouped by message, then the table (cases, right, wrong, unknown/timeout, error, PAR-2, and per
peer its solved count and the median ratio tarnsol time / peer time on the cases both solve).

Peers: with --peer z3 (or cvc5, boolector), the installed program runs on the same cases in
the same run; boolector only on the bit-vector logics without floating point (its column shows
"-" elsewhere, and scripts it refuses count as unsolved).
Without --peer, the times recorded in peers.tsv beside the index are used, when present.

With --interpolants, every case runs with :produce-interpolants on, its assertions annotated
into two or three interpolation groups in turn; the answers are judged as above. On cases that
declare only Bool constants, each unsat check-sat is followed by interpolant requests, in each
of the three interpolation systems, and z3 checks every interpolant I of A and B: A and (not I)
unsatisfiable, I and B unsatisfiable, I readable with only the symbols both sides use; a case
with an invalid interpolant counts as wrong.

Usage: bench/smt/run.py [--tarnsol PATH] [--index FILE] [--logic L[,L...]] [--timeout S]
                        [--jobs N] [--filter REGEX] [--peer NAME]... [--markdown]
                        [--interpolants]
Exit status 1 when any answer is wrong.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

PEER_COMMANDS = {
    "z3": lambda path, timeout: ["z3", "-smt2", "-T:%d" % (int(timeout) + 1), path],
    "cvc5": lambda path, timeout: ["cvc5", "--lang=smt2", "--tlimit=%d" % int(timeout * 1000),
                                   path],
    # Reads a subset of SMT-LIB v2 with one check-sat and prints warnings on standard output:
    # only its answer lines count, and a file it refuses is unsolved.
    "boolector": lambda path, timeout: ["boolector", "--smt2", "-t", str(int(timeout) + 1), path],
}


def peer_runs(name, logic):
    """Whether a peer takes the logic: boolector only bit-vector logics (without floats)."""
    return name != "boolector" or ("BV" in logic and "FP" not in logic)


def default_index():
    d = ROOT
    for _ in range(4):
        cand = os.path.join(d, "shared", "bench", "smt", "index.tsv")
        if os.path.isfile(cand):
            return cand
        d = os.path.dirname(d)
    return None


Case = collections.namedtuple("Case", "path logic expected")


def read_index(path):
    base = os.path.dirname(os.path.abspath(path))
    cases = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            rel, logic, answers = line.split("\t")[:3]
            cases.append(Case(os.path.join(base, rel), logic, answers.split(",")))
    return cases


def read_peers(index_path):
    """file -> {peer: (verdict, seconds)} from peers.tsv beside the index."""
    path = os.path.join(os.path.dirname(os.path.abspath(index_path)), "peers.tsv")
    base = os.path.dirname(os.path.abspath(index_path))
    out = {}
    if not os.path.isfile(path):
        return out
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            p = line.rstrip("\n").split("\t")
            if len(p) >= 5:
                out[os.path.join(base, p[0])] = {"z3": (p[1], float(p[2])),
                                                 "cvc5": (p[3], float(p[4]))}
    return out


def run(cmd, timeout):
    """(stdout, wall seconds, timed out, exit status)."""
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=timeout)
        return p.stdout.decode(errors="replace"), time.monotonic() - start, False, p.returncode
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode(errors="replace")
        return out, time.monotonic() - start, True, None


def judge(output, timed_out, status, expected):
    """(verdict, detail): detail is the first wrong answer or the error messages."""
    answers, errors = [], []
    for line in output.splitlines():
        s = line.strip()
        if s in ("sat", "unsat", "unknown"):
            answers.append(s)
        elif re.match(r'\(error "expected status was \w+, got \w+ instead"\)$', s):
            # The script's own :status disagrees with the answer, which the response names in
            # its place: the index decides.
            answers.append(s.split()[-2])
        elif s.startswith("(error"):
            errors.append(s)
    if errors:
        return "error", errors
    for i, (got, want) in enumerate(zip(answers, expected)):
        if got != want and got != "unknown":
            return "wrong", "check %d: answered %s, expected %s" % (i + 1, got, want)
    if status is not None and status < 0:
        return "error", ["killed by signal %d" % -status]
    if timed_out or len(answers) < len(expected) or "unknown" in answers:
        return "unknown", None
    if len(answers) > len(expected):
        return "error", ["%d answers for %d expected" % (len(answers), len(expected))]
    return "right", None


def sexprs(text):
    """The top-level s-expressions and atoms of a text, comments dropped."""
    out, depth, cur = [], 0, []
    for tok in re.findall(r";[^\n]*|\(|\)|\"(?:[^\"]|\"\")*\"|\|[^|]*\||[^\s()]+", text):
        if tok.startswith(";"):
            continue
        if depth == 0 and tok not in "()":
            out.append(tok)
            continue
        cur.append(tok)
        depth += {"(": 1, ")": -1}.get(tok, 0)
        if depth == 0:
            out.append(" ".join(cur).replace("( ", "(").replace(" )", ")"))
            cur = []
    return out


def interpolation_script(path):
    """(script, propositional, checks): the case with its assertions in groups; checks lists,
    per check-sat, the live (formula, group) pairs and the A sides asked for after it (only
    for propositional cases)."""
    with open(path) as f:
        cmds = sexprs(f.read())
    groups = 2 + len(path) % 2
    decls = [c for c in cmds if c.startswith("(declare-fun") or c.startswith("(declare-const")]
    bool_const = r"\((declare-fun [^\s()]+ \(\)|declare-const [^\s()]+) Bool\)$"
    # Interpolants are checked on cases made of declared sorts and functions only (the Boolean
    # and QF_UF ones); the name stays for the propositional cases it first served.
    propositional = not any(c.startswith(("(define-", "(declare-datatype")) for c in cmds) and \
        (all(re.match(bool_const, c) for c in decls) or "QF_UF)" in " ".join(
            c for c in cmds if c.startswith("(set-logic")))
    out, live, checks, used, k = ["(set-option :produce-interpolants true)"], [], [], set(), 0
    for c in cmds:
        if c.startswith("(set-option :produce-interpolants"):
            continue
        m = re.match(r"\(assert (.*)\)$", c, re.S)
        if m:
            g = k % groups
            k += 1
            used.add(g)
            live.append((m.group(1), g))
            out.append("(assert (! %s :interpolation-group g%d))" % (m.group(1), g))
            continue
        m = re.match(r"\((push|pop)(?: (\d+))?\)$", c)
        if m:
            for _ in range(int(m.group(2) or 1)):
                if m.group(1) == "push":
                    live.append(None)
                elif None in live:
                    while live.pop() is not None:
                        pass
        out.append(c)
        if c == "(check-sat)" and propositional:
            sides = [[0]] + ([[0, 2]] if groups == 3 else [])
            sides = [[g for g in s if g in used] for s in sides]
            checks.append(([x for x in live if x], sides))
            for s in sides:
                out.append("(get-interpolant (%s))" % " ".join("g%d" % g for g in s))
    return "\n".join(out) + "\n", propositional, checks


def check_interpolants(output, checks, symbols):
    """None when every interpolant after an unsat answer is valid, else what is wrong.
    `symbols` maps each declared name to its declaration; "" holds the sort declarations."""
    answers = [a for a in sexprs(output) if not a.startswith("(error")]
    pos, script, shared = 0, [], []
    sorts = symbols.get("", "")
    decls = sorts + "".join(d for x, d in sorted(symbols.items()) if x)
    for live, sides in checks:
        if pos >= len(answers):
            return None
        ans = answers[pos]
        pos += 1
        if ans != "unsat":
            continue
        for side in sides:
            if pos >= len(answers):
                return "missing interpolant"
            itp = answers[pos]
            pos += 1
            a_part = [f for f, g in live if g in side]
            b_part = [f for f, g in live if g not in side]
            for part, goal in ((a_part, "(not %s)" % itp), (b_part, itp)):
                script.append("(push 1)\n%s(assert %s)\n(check-sat)\n(pop 1)\n" % (
                    "".join("(assert %s)\n" % f for f in part), goal))
            name = lambda fs: set(re.findall(r"[^\s()]+", " ".join(fs))) & set(symbols)
            common = name(a_part) & name(b_part)
            shared.append("(push 1)\n%s%s(assert %s)\n(pop 1)\n" % (
                sorts, "".join(symbols[x] for x in sorted(common) if x), itp))
    if script:
        res, _, timed_out, _ = run_text(["z3", "-in"], decls + "".join(script), 300)
        if timed_out or any(r != "unsat" for r in res.split()):
            return "invalid interpolant (z3: %s)" % " ".join(res.split()[:8])
        res, _, _, _ = run_text(["z3", "-in"], "".join(shared), 300)
        if "error" in res:
            return "interpolant names a symbol not shared: %s" % res.strip()[:200]
    return None


def run_text(cmd, text, timeout):
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, input=text.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        return p.stdout.decode(errors="replace"), time.monotonic() - start, False, p.returncode
    except subprocess.TimeoutExpired as e:
        return (e.stdout or b"").decode(errors="replace"), time.monotonic() - start, True, None


def run_case_interpolants(case, tarnsol, timeout):
    script, propositional, checks = interpolation_script(case.path)
    modes = [0, 1, 2] if propositional else [0]
    symbols = {}
    for c in sexprs(script):
        m = re.match(r"\(declare-(?:fun|const) ([^\s()]+)", c)
        if m:
            symbols[m.group(1)] = c + "\n"
        elif c.startswith("(declare-sort"):
            symbols[""] = symbols.get("", "") + c + "\n"
    total = 0.0
    verdict, detail = "right", None
    for mode in modes:
        out, secs, timed_out, status = run_text(
            [tarnsol, "-dpll.interpolation_mode=%d" % mode], script, timeout)
        total += secs
        # A request after a sat answer is refused, as it must be.
        judged = out.replace('(error "the environment status is not UNSAT")', "")
        verdict, detail = judge(judged, timed_out, status, case.expected)
        if verdict == "right" and propositional:
            fault = check_interpolants(out, checks, symbols)
            if fault:
                verdict, detail = "wrong", "mode %d: %s" % (mode, fault)
        if verdict != "right":
            break
    return case, verdict, detail, total / len(modes), {}


def run_case(case, tarnsol, timeout, peers, interpolants=False, extra=()):
    if interpolants:
        return run_case_interpolants(case, tarnsol, timeout)
    out, secs, timed_out, status = run([tarnsol] + list(extra) + [case.path], timeout)
    verdict, detail = judge(out, timed_out, status, case.expected)
    peer_results = {}
    for name in peers:
        if not peer_runs(name, case.logic):
            continue
        pout, psecs, ptimed, pstatus = run(PEER_COMMANDS[name](case.path, timeout), timeout + 2)
        pv, _ = judge(pout, ptimed or psecs > timeout, pstatus, case.expected)
        peer_results[name] = (pv, psecs)
    return case, verdict, detail, secs, peer_results


def message_key(msg):
    # Group error responses without their positions.
    return re.sub(r"\s*\(line: [^)]*\)", "", re.sub(r"line \d+(, column \d+)?", "line N", msg))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tarnsol", default=os.path.join(ROOT, "build", "tarnsol"))
    ap.add_argument("--index", default=default_index())
    ap.add_argument("--logic", help="comma-separated logics to run")
    ap.add_argument("--timeout", type=float, default=10.0, help="seconds per case")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--filter", help="regular expression the path must contain")
    ap.add_argument("--peer", action="append", default=[], choices=sorted(PEER_COMMANDS),
                    help="also run this installed solver on every case")
    ap.add_argument("--markdown", action="store_true", help="print the table in Markdown")
    ap.add_argument("--interpolants", action="store_true",
                    help="run with interpolation groups and check the interpolants")
    ap.add_argument("--progress", action="store_true",
                    help="print each case's outcome on standard error as it finishes")
    ap.add_argument("--arg", action="append", default=[],
                    help="an option for tarnsol (for instance -theory.bv.eager=false)")
    a = ap.parse_args()
    if not a.index or not os.path.isfile(a.index):
        sys.exit("no index: give --index")
    if not os.access(a.tarnsol, os.X_OK):
        sys.exit("no solver at %s: build it or give --tarnsol" % a.tarnsol)
    for name in a.peer:
        if not shutil.which(name):
            sys.exit("%s is not installed" % name)

    cases = read_index(a.index)
    if a.logic:
        wanted = set(a.logic.split(","))
        cases = [c for c in cases if c.logic in wanted]
    if a.filter:
        rx = re.compile(a.filter)
        cases = [c for c in cases if rx.search(c.path)]
    if not cases:
        sys.exit("no case selected")
    recorded = {} if a.peer else read_peers(a.index)
    peer_names = a.peer or (["z3", "cvc5"] if recorded else [])

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        futs = [pool.submit(run_case, c, a.tarnsol, a.timeout, a.peer, a.interpolants, a.arg)
                for c in cases]
        for f in concurrent.futures.as_completed(futs):
            results.append(f.result())
            if a.progress:
                case, verdict, _, secs, pr = results[-1]
                print("%d/%d %s %s %s %.2f %s" % (
                    len(results), len(cases), case.logic, os.path.relpath(case.path), verdict,
                    secs, " ".join("%s=%s/%.2f" % (n, v, t) for n, (v, t) in sorted(pr.items()))),
                    file=sys.stderr, flush=True)
    results.sort(key=lambda r: (r[0].logic, r[0].path))

    base = os.path.dirname(os.path.abspath(a.index))
    rel = lambda p: os.path.relpath(p, base)
    wrong = [r for r in results if r[1] == "wrong"]
    if wrong:
        print("WRONG ANSWERS")
        for case, _, detail, secs, _ in wrong:
            print("  %s [%s] %s" % (rel(case.path), case.logic, detail))
            print("    %s" % " ".join(shlex.quote(x) for x in [a.tarnsol] + a.arg + [case.path]))
        print()
    errors = collections.defaultdict(list)
    for case, verdict, detail, _, _ in results:
        if verdict == "error":
            for msg in sorted(set(message_key(m) for m in detail)):
                errors[msg].append(case)
    if errors:
        print("ERROR RESPONSES (by message)")
        for msg, cs in sorted(errors.items(), key=lambda e: -len(e[1])):
            print("  %4d  %s" % (len(cs), msg))
            print("        e.g. %s" % rel(cs[0].path))
        print()

    # Per-logic table.
    by_logic = collections.OrderedDict()
    for r in results:
        by_logic.setdefault(r[0].logic, []).append(r)
    head = ["logic", "cases", "right", "wrong", "unk/t.o.", "error", "PAR-2 s"]
    for name in peer_names:
        head += [name + " solved", "ratio/" + name]
    rows = []
    for logic, rs in list(by_logic.items()) + [("total", results)]:
        c = collections.Counter(r[1] for r in rs)
        par2 = sum(r[3] if r[1] == "right" else 2 * a.timeout for r in rs)
        row = [logic, len(rs), c["right"], c["wrong"], c["unknown"], c["error"], "%.1f" % par2]
        for name in peer_names:
            solved, ratios = 0, []
            if not any(peer_runs(name, r[0].logic) for r in rs):
                row += ["-", "-"]
                continue
            for case, verdict, _, secs, pr in rs:
                if a.peer:
                    pv, psecs = pr.get(name, ("-", 0.0))
                else:
                    pv, psecs = recorded.get(case.path, {}).get(name, ("?", 0.0))
                if pv == "right":
                    solved += 1
                    if verdict == "right":
                        ratios.append(secs / max(psecs, 1e-3))
            row += [solved, "%.2f" % statistics.median(ratios) if ratios else "-"]
        rows.append(row)
    if a.markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for row in rows:
            print("| " + " | ".join(str(x) for x in row) + " |")
    else:
        widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
        for row in [head] + rows:
            print("  ".join(str(x).rjust(w) if i else str(x).ljust(w)
                            for i, (x, w) in enumerate(zip(row, widths))))
    if not a.peer and recorded:
        print("(peer columns from the recorded peers.tsv, not this run)")
    print("timeout %.0f s, %d jobs" % (a.timeout, a.jobs))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
