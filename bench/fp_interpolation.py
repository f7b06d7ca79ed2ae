#!/usr/bin/env python3
"""By-hand benchmark of floating-point interpolation, the plain checks and z3 beside it.

Unsat families, each split twice (first half of the assertions A; alternate assertions A):

  chain     binary64 chains x(i+1) = x(i) op c (fp.add, fp.mul, fp.div under RNE or a
            symbolic mode) from a box, against a bound just outside the reachable range
            (bench/fp_interval_families.py);
  sop       binary64 sums of products of boxed variables, bounded just above their maximum;
  sum16/32  Float16 and Float32 sums of n variables in [1, 2] (fp.add RNE) below n;
  round     1 + 2^-30 + ... + 2^-30 in Float32 under a rounding mode fixed to RNE (constant, or
            a variable with its equality), above 1: rounding to nearest absorbs every step.

Configurations: the interval solver (`-theory.fp.mode=2`) in interpolation modes 0-5, whose
plain run is mode 2 without interpolation, and the lazy solver (`-theory.fp.mode=0`) in modes
0-5, whose plain run is the lazy solver without interpolation; per problem also the default
eager check and z3's. The lazy rows count the conflicts answered by equality substitution and
by re-solving with the interval solver. Targets (plain check 0.1-10 s): median time ratio at
most 3 for both; median |I|/|A| at most 1.

    python3 bench/fp_interpolation.py [--tarnsol PATH] [--timeout S] [--n PER_SIZE]
                                      [--family REGEX] [--check] [--lazy-only|--interval-only]
"""
import argparse
import os
import random
import re
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fp_interval_families as fam  # noqa: E402
import itp_split  # noqa: E402
from cputime import run_timed  # noqa: E402

F16 = "(_ FloatingPoint 5 11)"
F32 = "(_ FloatingPoint 8 24)"
LAZY = ["-theory.fp.mode=0", "-theory.fp.bv_combination_enabled=false"]
INTERVAL = ["-theory.fp.mode=2"]


def lit16(v):
    bits = struct.unpack("<H", struct.pack("<e", v))[0]
    return "(fp #b%d #b%s #b%s)" % (bits >> 15, format((bits >> 10) & 0x1F, "05b"),
                                    format(bits & 0x3FF, "010b"))


def small_sum(rng, n, sort):
    lit = lit16 if sort == F16 else (lambda v: fam.lit(v, F32))
    decls, asserts, s = [], [], None
    for i in range(n):
        decls.append("(declare-fun x%d () %s)" % (i, sort))
        hi = rng.choice([1.25, 1.5, 2.0])
        asserts += ["(fp.leq %s x%d)" % (lit(1.0), i), "(fp.leq x%d %s)" % (i, lit(hi))]
        s = "x0" if s is None else "(fp.add RNE %s x%d)" % (s, i)
    decls.append("(declare-fun s () %s)" % sort)
    asserts += ["(= s %s)" % s, "(fp.lt s %s)" % lit(float(n))]
    return fam.script(decls, asserts)


def rounding_sum(n, symbolic):
    lit = lambda v: fam.lit(v, F32)  # noqa: E731
    rm = "rm" if symbolic else "RNE"
    decls = ["(declare-fun s0 () %s)" % F32]
    asserts = ["(fp.eq s0 %s)" % lit(1.0)]
    if symbolic:
        decls.append("(declare-fun rm () RoundingMode)")
        asserts.append("(= rm RNE)")
    for i in range(n):
        decls += ["(declare-fun b%d () %s)" % (i, F32), "(declare-fun s%d () %s)" % (i + 1, F32)]
        asserts += ["(fp.eq b%d %s)" % (i, lit(2.0 ** -30)),
                    "(= s%d (fp.add %s s%d b%d))" % (i + 1, rm, i, i)]
    asserts.append("(fp.gt s%d %s)" % (n, lit(1.0)))
    return fam.script(decls, asserts)


def problems(rng, n_per):
    out = []
    for k in range(n_per):
        for n in (5, 20):
            for op in ("add", "mul", "div"):
                for sym in (False, True):
                    out.append(("chain", "chain-%s%s-%d-%d" % (op, "-rm" if sym else "", n, k),
                                fam.chain(rng, n, op, sym, False)))
        for n in (2, 5):
            out.append(("sop", "sop-%d-%d" % (n, k), fam.sop(rng, n, False)))
        for n in (3, 8):
            out.append(("sum16", "sum16-%d-%d" % (n, k), small_sum(rng, n, F16)))
            out.append(("sum32", "sum32-%d-%d" % (n, k), small_sum(rng, n, F32)))
    for n in (1, 4, 16):
        for sym in (False, True):
            out.append(("round", "round%s-%d" % ("-rm" if sym else "", n), rounding_sum(n, sym)))
    return out


def counts(out):
    """(substitutions, re-solves) of the lazy solver's statistics, or None."""
    s = re.search(r":fp-fpbv-itp-substitutions (\d+)", out or "")
    r = re.search(r":fp-fpbv-itp-re-solves (\d+)", out or "")
    return (int(s.group(1)), int(r.group(1))) if s and r else None


class StatsProblem(itp_split.Problem):
    """Asks for the statistics after the interpolant."""

    def interpolating(self):
        return itp_split.Problem.interpolating(self) + "(get-info :all-statistics)\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=1, help="instances per family and size")
    ap.add_argument("--lazy-only", action="store_true")
    ap.add_argument("--interval-only", action="store_true")
    itp_split.add_arguments(ap, 1.0)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    iv = [("iv%d" % m, INTERVAL + ["-theory.fp.interpolation_mode=%d" % m]) for m in range(6)]
    lazy = [("lazy%d" % m, LAZY + ["-theory.fp.interpolation_mode=%d" % m]) for m in range(6)]
    rows, eager = [], {}
    for family, name, text in problems(rng, a.n):
        if not re.search(a.family, name):
            continue
        for how in ("half", "alt"):
            p = itp_split.from_script(name, family, text, how)
            if not p:
                continue
            p = StatsProblem(p.name, p.family, p.prefix, p.asserts, p.in_a)
            limit = ["-timeout=%d" % int(a.timeout * 1000)]
            if not a.lazy_only:
                rows += itp_split.measure(p, a.tarnsol, [(c, args + limit) for c, args in iv],
                                          a.timeout, check=a.check, plain_args=INTERVAL + limit)
            if not a.interval_only:
                rows += itp_split.measure(p, a.tarnsol, [(c, args + limit) for c, args in lazy],
                                          a.timeout, z3=a.lazy_only, check=a.check,
                                          plain_args=LAZY + limit)
            if how == "half":
                eager[name] = eager_time(a.tarnsol, p, a.timeout)
            sys.stderr.write("%s done\n" % p.name)
    itp_split.report(rows)
    subs = [counts(r["out"]) for r in rows if r["config"].startswith("lazy")]
    subs = [c for c in subs if c]
    if subs:
        s, r = sum(c[0] for c in subs), sum(c[1] for c in subs)
        print("\nlazy conflicts interpolated: %d by substitution, %d by re-solving (%.0f%%)" % (
            s, r, 100.0 * r / (s + r) if s + r else 0.0))
    ratios = []
    for r in rows:
        e = eager.get(r["problem"].rsplit("/", 1)[0])
        if r["config"] == "iv0" and e and r["plain_t"] and 0.1 <= r["plain_t"] <= 10:
            ratios.append(r["plain_t"] / e)
    if ratios:
        print("median time ratio plain interval check / default eager check: %.2f (%d)" % (
            statistics.median(ratios), len(ratios)))


def eager_time(tarnsol, p, timeout):
    """Processor time of the default (eager) plain check, or None on a timeout."""
    with tempfile.NamedTemporaryFile("w", suffix=".smt2", delete=False) as f:
        f.write(p.plain())
    try:
        out, t = run_timed([tarnsol, f.name], timeout)
    finally:
        os.unlink(f.name)
    return t if out is not None else None


if __name__ == "__main__":
    main()
