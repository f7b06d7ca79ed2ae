#!/usr/bin/env python3
"""Binary64 families for the interval floating-point search (`-theory.fp.mode=2`), by hand.

Each family comes in sat and unsat variants whose answers are known by construction (Python
floats are binary64 with round-to-nearest-even, and every operation used is monotone in its
variable operand, so the reachable range of a chain over a box is the chain of its ends):

  chain    x(i+1) = x(i) op c(i), op in fp.add, fp.mul, fp.div, under RNE or a symbolic mode
           rm; x(0) in a box; the final bound just inside (sat) or just outside (unsat) the
           reachable range (with a symbolic mode the outside bound keeps a margin of 4 ulps
           per step, which no directed rounding reaches);
  sop      sum of c(i) * x(i) over boxed variables, bounded at or just above its maximum;
  cast     binary64 -> binary32 -> binary64 casts of a boxed value, alternately scaled;
  control  families where intervals are weak: x + y = x with y /= 0 (sat; unsat with
           |x| < 1 < |y|), and x * x = c for c = 2.25 (sat) and c = 2 (unsat: the binary64
           values next to sqrt(2) square to 2 - 4.4e-16 and 2 + 4.4e-16).

Every problem runs in its own process with a limit; the table gives the answer and the wall
time of tarnsol in mode 2, of mode 1 (bit-blasting) and, with --z3, of z3.

  python3 bench/fp_interval_families.py [--tarnsol build/tarnsol] [--limit 10] [--z3]
      [--lengths 10,50,100,500] [--out DIR]
"""
import argparse
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

F64 = "(_ FloatingPoint 11 53)"
F32 = "(_ FloatingPoint 8 24)"
RMS = ["RNE", "RTZ", "RTP", "RTN"]


def lit(v, sort=F64):
    """The exact binary64 (or binary32 with sort F32) value v as an fp literal."""
    if sort == F32:
        bits = struct.unpack("<I", struct.pack("<f", v))[0]
        return "(fp #b%d #b%s #b%s)" % (bits >> 31, format((bits >> 23) & 0xFF, "08b"),
                                        format(bits & 0x7FFFFF, "023b"))
    bits = struct.unpack("<Q", struct.pack("<d", v))[0]
    return "(fp #b%d #b%s #b%s)" % (bits >> 63, format((bits >> 52) & 0x7FF, "011b"),
                                    format(bits & ((1 << 52) - 1), "052b"))


def to_f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def ulps(v, n):
    for _ in range(n):
        v = math.nextafter(v, math.inf)
    return v


def script(decls, asserts):
    out = ["(set-logic QF_FP)"] + decls + ["(assert %s)" % a for a in asserts]
    return "\n".join(out + ["(check-sat)", "(exit)"]) + "\n"


def chain(rng, n, op, symbolic, sat):
    lo = rng.uniform(1.0, 2.0)
    hi = lo + rng.uniform(0.1, 1.0)
    cs = [rng.uniform(1.0001, 1.01) if op != "add" else rng.uniform(0.5, 2.0) for _ in range(n)]
    rm = "rm" if symbolic else "RNE"
    decls = ["(declare-fun x0 () %s)" % F64]
    if symbolic:
        decls.append("(declare-fun rm () RoundingMode)")
    asserts = ["(fp.leq %s x0)" % lit(lo), "(fp.leq x0 %s)" % lit(hi)]
    if symbolic:
        asserts.append("(or %s)" % " ".join("(= rm %s)" % m for m in RMS))
    f = hi
    for i, c in enumerate(cs):
        decls.append("(declare-fun x%d () %s)" % (i + 1, F64))
        asserts.append("(= x%d (fp.%s %s x%d %s))" % (i + 1, op, rm, i, lit(c)))
        f = f + c if op == "add" else f * c if op == "mul" else f / c
    # Positive constants keep every step monotone increasing in x0: the top is the chain of hi.
    bound = f if sat else ulps(f, 4 * n if symbolic else 1)
    asserts.append("(fp.geq x%d %s)" % (n, lit(bound)))
    return script(decls, asserts)


def sop(rng, n, sat):
    decls, asserts, terms = [], [], []
    total = 0.0
    for i in range(n):
        lo = rng.uniform(0.5, 1.0)
        hi = lo + rng.uniform(0.01, 1.0)
        c = rng.uniform(0.5, 4.0)
        decls.append("(declare-fun x%d () %s)" % (i, F64))
        asserts += ["(fp.leq %s x%d)" % (lit(lo), i), "(fp.leq x%d %s)" % (i, lit(hi))]
        terms.append("(fp.mul RNE %s x%d)" % (lit(c), i))
        total = c * hi if i == 0 else total + c * hi
    s = terms[0]
    for t in terms[1:]:
        s = "(fp.add RNE %s %s)" % (s, t)
    asserts.append("(fp.geq %s %s)" % (s, lit(total if sat else ulps(total, 1))))
    return script(decls, asserts)


def cast(rng, n, sat):
    lo = rng.uniform(1.0, 2.0)
    hi = lo + rng.uniform(1e-6, 1e-3)
    decls = ["(declare-fun x0 () %s)" % F64]
    asserts = ["(fp.leq %s x0)" % lit(lo), "(fp.leq x0 %s)" % lit(hi)]
    f = hi
    for i in range(n):
        decls.append("(declare-fun y%d () %s)" % (i, F32))
        decls.append("(declare-fun x%d () %s)" % (i + 1, F64))
        asserts.append("(= y%d ((_ to_fp 8 24) RNE x%d))" % (i, i))
        asserts.append("(= x%d (fp.mul RNE ((_ to_fp 11 53) RNE y%d) %s))" %
                       (i + 1, i, lit(1.25)))
        f = to_f32(f) * 1.25
    asserts.append("(fp.geq x%d %s)" % (n, lit(f if sat else ulps(f, 1))))
    return script(decls, asserts)


def control(kind, sat):
    decls = ["(declare-fun x () %s)" % F64, "(declare-fun y () %s)" % F64]
    if kind == "absorb":
        asserts = ["(fp.eq (fp.add RNE x y) x)", "(not (fp.isZero y))", "(not (fp.isNaN y))",
                   "(not (fp.isInfinite x))"]
        if not sat:
            asserts.append("(fp.lt (fp.abs x) %s)" % lit(1.0))
            asserts.append("(fp.gt (fp.abs y) %s)" % lit(1.0))
        return script(decls, asserts)
    c = 2.25 if sat else 2.0
    return script(decls, ["(fp.eq (fp.mul RNE x x) %s)" % lit(c)])


def run(cmd, path, limit):
    t = time.time()
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=limit + 5)
        out = (p.stdout.strip().splitlines() or ["?"])[0]
    except subprocess.TimeoutExpired:
        out = "timeout"
    return out, time.time() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--limit", type=int, default=10, help="seconds per problem")
    ap.add_argument("--z3", action="store_true")
    ap.add_argument("--lengths", default="10,50,100,500")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", help="keep the problems in this directory")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    lengths = [int(x) for x in a.lengths.split(",")]
    probs = []
    for n in lengths:
        for op in ("add", "mul", "div"):
            for sym in (False, True):
                for sat in (True, False):
                    probs.append(("chain-%s%s-%d" % (op, "-rm" if sym else "", n),
                                  "sat" if sat else "unsat", chain(rng, n, op, sym, sat)))
    for n in (2, 5, 10, 20):
        for sat in (True, False):
            probs.append(("sop-%d" % n, "sat" if sat else "unsat", sop(rng, n, sat)))
    for n in (1, 5, 20):
        for sat in (True, False):
            probs.append(("cast-%d" % n, "sat" if sat else "unsat", cast(rng, n, sat)))
    probs.append(("control-absorb", "sat", control("absorb", True)))
    probs.append(("control-absorb-small", "unsat", control("absorb", False)))
    probs.append(("control-square-2.25", "sat", control("square", True)))
    probs.append(("control-square-2", "unsat", control("square", False)))
    d = a.out or tempfile.mkdtemp(prefix="fpic_families_")
    os.makedirs(d, exist_ok=True)
    limit_ms = "-timeout=%d" % (a.limit * 1000)
    solvers = [("mode2", [a.tarnsol, "-theory.fp.mode=2", limit_ms]),
               ("mode1", [a.tarnsol, limit_ms])]
    if a.z3:
        solvers.append(("z3", ["z3", "-T:%d" % a.limit]))
    print("%-24s %-6s" % ("problem", "want") + "".join(" %-18s" % s for s, _ in solvers))
    wrong = 0
    for i, (name, want, text) in enumerate(probs):
        path = os.path.join(d, "%03d_%s_%s.smt2" % (i, name, want))
        with open(path, "w") as f:
            f.write(text)
        row = "%-24s %-6s" % (name, want)
        for sname, cmd in solvers:
            ans, secs = run(cmd, path, a.limit)
            if want in ("sat", "unsat") and ans in ("sat", "unsat") and ans != want:
                wrong += 1
                ans = "WRONG:" + ans
            row += " %-18s" % ("%s %.2fs" % (ans, secs))
        print(row, flush=True)
    print("wrong answers: %d" % wrong)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
