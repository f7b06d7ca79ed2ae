#!/usr/bin/env python3
"""Times shapes whose cost grows with their size: shared let chains, long operator chains,
store chains, a deep get-value, many pushes, long numerals, `distinct` over many constants, a
deep if-then-else and a cycle of bounds. Each shape runs at doubling sizes; the ratio column
is the time over the time of the half size (about 2 for linear work, about 4 for `distinct`,
whose pairs quadruple). Then
the largest size of each shape and a wide FP product run under -timeout=2000: the overshoot
column is the wall time past the limit. Run by hand; nothing in CI depends on the timings.

The asserted `distinct` over 1,000 - 4,000 constants (Int and 16-bit vectors) is read alone
(no check) and timed with its peak memory, then checked under -timeout=2000 -memlimit=200:
building the pairs while the assertion is read costs most, and the limits must stop it too.

Last, fixed scripts (FIXED, under bench/) run with their options: the processor seconds of the
whole run (median of --runs) and the answers of its checks.

Usage: bench/growth.py [--tarnsol PATH] [--runs N] [--limit SECONDS] [--only NAME]
"""
import argparse
import os
import signal
import statistics
import subprocess
import tempfile
import threading
import time


def shared_lets(op, sort, logic, final):
    def make(n):
        decls = "(declare-fun x () %s)(declare-fun y () %s)" % (sort, sort)
        lets = "".join("(let ((a%d %s)) " % (i, op.format(p="x" if i == 0 else "a%d" % (i - 1)))
                       for i in range(n))
        body = final.format(p="a%d" % (n - 1))
        return "(set-logic %s)%s\n(assert %s%s%s)\n(check-sat)\n" % (logic, decls, lets, body,
                                                                     ")" * n)
    return make


def chain(logic, sort, op, final):
    def make(n):
        term = "(%s " % op * n + "x" + ")" * n
        return "(set-logic %s)(declare-fun x () %s)(declare-fun y () %s)\n(assert %s)\n" \
               "(check-sat)\n" % (logic, sort, sort, final.format(t=term))
    return make


def store_chain(index_sort, index, logic):
    def make(n):
        term = "(store " * n + "a" + "".join(" %s %s)" % (index(k), index(k)) for k in range(n))
        return "(set-logic %s)(declare-fun a () (Array %s %s))(declare-fun i () %s)\n" \
               "(assert (= (select %s i) %s))\n(check-sat)\n" % (
                   logic, index_sort, index_sort, index_sort, term, index(n + 7))
    return make


def deep_get_value(n):
    term = "(+ 1 " * n + "x" + ")" * n
    return "(set-option :produce-models true)(set-logic QF_LIA)(declare-fun x () Int)\n" \
           "(assert (> x 2))\n(check-sat)\n(get-value (%s))\n" % term


def pushes(n):
    return "(set-logic QF_UF)(declare-fun p () Bool)\n" + "(push 1)\n" * n + \
           "(assert p)\n(check-sat)\n"


def numeral(n):
    digits = "".join(str((7 * i + 3) % 10) for i in range(n))
    return "(set-logic QF_LIA)(declare-fun x () Int)\n(assert (> x 1%s))\n(check-sat)\n" % digits


def distinct(sort, logic, decls=""):
    def make(n):
        consts = "".join("(declare-fun u%d () %s)" % (i, sort) for i in range(n))
        return "(set-logic %s)%s%s\n(assert (distinct %s))\n(check-sat)\n" % (
            logic, decls, consts, " ".join("u%d" % i for i in range(n)))
    return make


def deep_ite(n):
    decls = "".join("(declare-fun c%d () Bool)(declare-fun x%d () Int)" % (i, i) for i in range(n))
    term = "".join("(ite c%d x%d " % (i, i) for i in range(n)) + "0" + ")" * n
    return "(set-logic QF_LIA)%s\n(assert (= %s 7))\n(check-sat)\n" % (decls, term)


def cyclic_bounds(n):
    decls = "".join("(declare-fun v%d () Int)" % i for i in range(n))
    bounds = "".join("(assert (<= v%d v%d))\n" % (k, (k + 1) % n) for k in range(n))
    return "(set-logic QF_LIA)%s\n%s(check-sat)\n" % (decls, bounds)


def wide_fp_product(_):
    return "(set-logic QF_FP)(declare-fun x () (_ FloatingPoint 11 4000))" \
           "(declare-fun y () (_ FloatingPoint 11 4000))\n" \
           "(assert (fp.eq (fp.mul RNE x y) x))(assert (not (fp.isZero x)))\n(check-sat)\n"


INT = lambda k: str(k)
BV32 = lambda k: "(_ bv%d 32)" % k

# name, generator, sizes (doubling)
SHAPES = [
    ("let (+ a a)", shared_lets("(+ {p} {p})", "Int", "QF_LIA", "(> {p} y)"),
     [100, 200, 400, 800]),
    ("let (bvadd a a)", shared_lets("(bvadd {p} {p})", "(_ BitVec 32)", "QF_BV", "(= {p} y)"),
     [100, 200, 400, 800]),
    ("let (and a (or a q))", shared_lets("(and {p} (or {p} (= x y)))", "Bool", "QF_UF", "{p}"),
     [100, 200, 400, 800]),
    ("let (ite c a a+1)", shared_lets("(ite (> {p} y) {p} (+ {p} 1))", "Int", "QF_LIA",
                                      "(> {p} y)"), [100, 200, 400, 800]),
    ("let (fp.add a a)", shared_lets("(fp.add RNE {p} {p})", "(_ FloatingPoint 3 5)", "QF_FP",
                                     "(fp.lt {p} y)"), [50, 100, 200, 400]),
    ("fp.neg chain", chain("QF_FP", "(_ FloatingPoint 3 5)", "fp.neg", "(fp.isNaN {t})"),
     [4000, 8000, 16000, 32000]),
    ("fp.abs chain", chain("QF_FP", "(_ FloatingPoint 3 5)", "fp.abs", "(fp.isNaN {t})"),
     [4000, 8000, 16000, 32000]),
    ("bvneg chain", chain("QF_BV", "(_ BitVec 8)", "bvneg", "(= y {t})"),
     [4000, 8000, 16000, 32000]),
    ("not chain", chain("QF_UF", "Bool", "not", "(= y {t})"), [4000, 8000, 16000, 32000]),
    ("- chain", chain("QF_LIA", "Int", "-", "(= y {t})"), [4000, 8000, 16000, 32000]),
    ("store chain, BV index", store_chain("(_ BitVec 32)", BV32, "QF_ABV"),
     [1000, 2000, 4000, 8000]),
    ("store chain, Int index", store_chain("Int", INT, "QF_ALIA"), [500, 1000, 2000, 4000]),
    ("deep get-value", deep_get_value, [12500, 25000, 50000, 100000]),
    ("pushes", pushes, [12500, 25000, 50000, 100000]),
    ("numeral digits", numeral, [1250000, 2500000, 5000000, 10000000]),
    ("distinct Int", distinct("Int", "QF_LIA"), [44, 88, 175, 350]),
    ("distinct BV16", distinct("(_ BitVec 16)", "QF_BV"), [63, 125, 250, 500]),
    ("distinct declared sort", distinct("S", "QF_UF", "(declare-sort S 0)"),
     [250, 500, 1000, 2000]),
    ("deep ite", deep_ite, [5000, 10000, 20000, 40000]),
    ("cyclic bounds", cyclic_bounds, [12500, 25000, 50000, 100000]),
]

LIMITED = [("fp.mul (_ FloatingPoint 11 4000)", wide_fp_product, 0)]

def asserted_only(make):
    """The script of `make` without its check: what reading the assertion costs."""
    return lambda n: make(n).replace("(check-sat)\n", "")


# Shapes whose memory matters: read alone without limits, then checked under the limits.
ASSERTED = [
    ("asserted distinct Int", distinct("Int", "QF_LIA"), [1000, 2000, 4000]),
    ("asserted distinct BV16", distinct("(_ BitVec 16)", "QF_BV"), [1000, 2000, 4000]),
]
ASSERTED_LIMITS = ["-timeout=2000", "-memlimit=200"]

# Scripts under bench/ and their options: arrays mode 1 with eager (1) or on-demand (2)
# interface equalities, models asked after every check.
FIXED = [
    ("arrays_mode1/bv2_nested_arrays_two_checks.smt2",
     ["-theory.arr.mode=1", "-theory.interface_eq_policy=1"]),
    ("arrays_mode1/rm_bool_arrays_four_levels.smt2",
     ["-allow_bool_function_args=true", "-theory.arr.mode=1", "-theory.interface_eq_policy=2"]),
    ("arrays_mode1/bv1_arrays_functions_three_checks.smt2",
     ["-allow_bool_function_args=true", "-theory.arr.mode=1", "-theory.interface_eq_policy=1"]),
    ("arrays_mode1/bv2_nested_arrays_alike_writes.smt2",
     ["-allow_bool_function_args=true", "-theory.arr.mode=1", "-theory.interface_eq_policy=1"]),
    ("arrays_mode1/enum_rm_arrays_indexed_by_arrays.smt2",
     ["-theory.arr.mode=1", "-theory.interface_eq_policy=1"]),
    ("arrays_mode1/enum10_nested_arrays_three_checks.smt2",
     ["-allow_bool_function_args=true", "-theory.arr.mode=1", "-theory.interface_eq_policy=1"]),
    ("arrays_mode1/bv1_distinct_seventeen_arrays.smt2", ["-theory.arr.mode=1"]),
]
ANSWERS = ("sat", "unsat", "unknown")


def run_measured(binary, args, path, limit, answers=False):
    """Wall seconds, first word of the output (answers: every check's answer), peak resident
    MB and processor seconds of one run."""
    t = time.monotonic()
    with tempfile.TemporaryFile() as out:
        p = subprocess.Popen([binary] + args + [path], stdout=out, stderr=subprocess.DEVNULL)
        killed = []
        timer = threading.Timer(limit, lambda: (killed.append(1), p.send_signal(signal.SIGKILL)))
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        p.returncode = status
        mb = usage.ru_maxrss / 1024.0
        cpu = usage.ru_utime + usage.ru_stime
        if killed:
            return float("inf"), "killed", mb, cpu
        out.seek(0)
        words = out.read().decode(errors="replace").split()
    if answers:
        words = [" ".join(w for w in words if w in ANSWERS) or "(no answer)"]
    return time.monotonic() - t, words[0] if words else "(no output)", mb, cpu


def run(binary, args, path, limit):
    s, answer, _, _ = run_measured(binary, args, path, limit)
    return s, answer


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tarnsol", default=os.path.join(here, "..", "build", "tarnsol"))
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--limit", type=float, default=120.0, help="seconds before a run is killed")
    ap.add_argument("--only", help="run only the shapes whose name contains this text")
    opts = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "case.smt2")
        print("%-24s %10s %10s %7s  %s" % ("shape", "size", "seconds", "ratio", "answer"))
        largest = []
        for name, make, sizes in SHAPES:
            if opts.only and opts.only not in name:
                continue
            prev = None
            for n in sizes:
                with open(path, "w") as f:
                    f.write(make(n))
                times, answer = [], ""
                for _ in range(opts.runs):
                    s, answer = run(opts.tarnsol, [], path, opts.limit)
                    times.append(s)
                s = statistics.median(times)
                ratio = "%7.2f" % (s / prev) if prev and s != float("inf") and prev > 0 else ""
                print("%-24s %10d %10.2f %7s  %s" % (name, n, s, ratio, answer), flush=True)
                prev = s
                if s == float("inf"):
                    break
            largest.append((name, make, sizes[-1]))

        print("\nunder -timeout=2000 (overshoot: seconds past the limit)")
        print("%-34s %10s %10s  %s" % ("shape", "size", "overshoot", "answer"))
        for name, make, n in largest + LIMITED:
            if opts.only and opts.only not in name:
                continue
            with open(path, "w") as f:
                f.write(make(n))
            s, answer = run(opts.tarnsol, ["-timeout=2000"], path, opts.limit)
            print("%-34s %10d %10.2f  %s" % (name, n, max(0.0, s - 2.0), answer), flush=True)

        print("\nasserted distinct: read alone, then checked under %s" % " ".join(ASSERTED_LIMITS))
        # Limited: wall and processor seconds past the limit (the check's limit counts from
        # the check; reading the assertion has its own).
        print("%-24s %6s %8s %6s %10s %9s %8s %6s  %s" % ("shape", "size", "seconds", "MB",
                                                         "answer", "overshoot", "cpu over",
                                                         "MB", "answer"))
        for name, make, sizes in ASSERTED:
            if opts.only and opts.only not in name:
                continue
            for n in sizes:
                with open(path, "w") as f:
                    f.write(asserted_only(make)(n))
                s, answer, mb, _ = run_measured(opts.tarnsol, [], path, opts.limit)
                with open(path, "w") as f:
                    f.write(make(n))
                ls, lanswer, lmb, lcpu = run_measured(opts.tarnsol, ASSERTED_LIMITS, path,
                                                      opts.limit)
                print("%-24s %6d %8.2f %6.0f %10s %9.2f %8.2f %6.0f  %s" % (
                    name, n, s, mb, answer, max(0.0, ls - 2.0), max(0.0, lcpu - 2.0), lmb,
                    lanswer), flush=True)

    print("\nfixed scripts with their options (processor seconds)")
    print("%-52s %8s  %s" % ("script", "cpu", "answers"))
    for name, args in FIXED:
        if opts.only and opts.only not in name:
            continue
        cpus, answer = [], ""
        for _ in range(opts.runs):
            _, answer, _, cpu = run_measured(opts.tarnsol, args, os.path.join(here, name),
                                             opts.limit, answers=True)
            cpus.append(cpu)
        print("%-52s %8.2f  %s" % (name, statistics.median(cpus), answer), flush=True)


if __name__ == "__main__":
    main()
