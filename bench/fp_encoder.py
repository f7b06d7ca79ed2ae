#!/usr/bin/env python3
"""Single-operation floating-point problems, solved in process by bench_fp_encoder (encode,
bit-blast with cuts, solve) beside z3 and cvc5 on the same problems as SMT-LIB scripts.

Each problem: find x in [XLO, XHI] and y in [YLO, YHI] (intervals of 2^K consecutive positive
values) with OP(RNE, x, y) = C, for OP in add, mul, div, sqrt and a cast from Float64, in
Float32 and Float64. Satisfiable variants take C = OP(x0, y0) for a random x0, y0 of the
intervals (the host's arithmetic; Float32 through binary64, which rounds these five operations
correctly); unsatisfiable ones take C one step beyond the largest value OP reaches (OP is
monotone on positive operands, so the corners bound it). Prints per problem the answers and
processor times, then the median time ratio to z3 over the problems z3 solves in 0.1-10 s, and
cvc5's beside it.

    python3 bench/fp_encoder.py [--build build] [--timeout 60] [--per-op 3]
"""
import argparse
import math
import os
import random
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cputime import run_timed  # noqa: E402

FORMATS = {"f32": (8, 23), "f64": (11, 52)}


def to_bits(v, fmt):
    return struct.unpack("<I", struct.pack("<f", v))[0] if fmt == "f32" else \
        struct.unpack("<Q", struct.pack("<d", v))[0]


def of_bits(b, fmt):
    return struct.unpack("<f", struct.pack("<I", b))[0] if fmt == "f32" else \
        struct.unpack("<d", struct.pack("<Q", b))[0]


def rounded(v, fmt):
    return of_bits(to_bits(v, fmt), fmt)


def apply(op, x, y, fmt):
    if op == "add":
        r = x + y
    elif op == "mul":
        r = x * y
    elif op == "div":
        r = x / y
    else:  # sqrt, and the cast (rounding the Float64 operand)
        r = math.sqrt(x) if op == "sqrt" else x
    return rounded(r, fmt)


def problems(per_op, seed):
    rng = random.Random(seed)
    out = []
    for fmt in ("f32", "f64"):
        e, m = FORMATS[fmt]
        bias = (1 << (e - 1)) - 1
        for op in ("add", "mul", "div", "sqrt", "cast"):
            for i in range(per_op):
                for variant in ("sat", "unsat"):
                    k = rng.choice((8, 12, 16))
                    xfmt = "f64" if op == "cast" else fmt
                    xe, xm = FORMATS[xfmt]
                    xbias = (1 << (xe - 1)) - 1
                    xk = k + 29 if op == "cast" and fmt == "f32" else k
                    xlo = ((xbias + rng.randint(-8, 8)) << xm) | rng.getrandbits(xm)
                    xhi = xlo + (1 << xk) - 1
                    ylo = ((bias + rng.randint(-8, 8)) << m) | rng.getrandbits(m)
                    yhi = ylo + (1 << k) - 1
                    if op == "cast" and fmt == "f64":
                        continue  # a cast from Float64 to itself is the identity
                    vx = lambda b: of_bits(b, xfmt)
                    vy = lambda b: of_bits(b, fmt)
                    if variant == "sat":
                        x0 = vx(rng.randint(xlo, xhi))
                        y0 = vy(rng.randint(ylo, yhi))
                        c = to_bits(apply(op, x0, y0, fmt), fmt)
                    else:
                        # The largest result: at the corners (div falls with y).
                        y_for_max = ylo if op == "div" else yhi
                        c = to_bits(apply(op, vx(xhi), vy(y_for_max), fmt), fmt) + 1
                    name = f"{op}_{fmt}_{i}_{variant}"
                    out.append((name, op, fmt, xfmt, xlo, xhi, ylo, yhi, c, variant))
    return out


def smt2(p):
    name, op, fmt, xfmt, xlo, xhi, ylo, yhi, c, _ = p
    e, m = FORMATS[fmt]
    xe, xm = FORMATS[xfmt]
    sort = lambda ee, mm: f"(_ FloatingPoint {ee} {mm + 1})"
    lit = lambda b, ee, mm: f"((_ to_fp {ee} {mm + 1}) #x{b:0{(1 + ee + mm) // 4}x})"
    expr = {"add": "(fp.add RNE x y)", "mul": "(fp.mul RNE x y)", "div": "(fp.div RNE x y)",
            "sqrt": "(fp.sqrt RNE x)", "cast": f"((_ to_fp {e} {m + 1}) RNE x)"}[op]
    lines = ["(set-logic QF_FP)", f"(declare-fun x () {sort(xe, xm)})",
             f"(declare-fun y () {sort(e, m)})",
             f"(assert (fp.leq {lit(xlo, xe, xm)} x))", f"(assert (fp.leq x {lit(xhi, xe, xm)}))",
             f"(assert (fp.eq {expr} {lit(c, e, m)}))"]
    if op in ("add", "mul", "div"):
        lines += [f"(assert (fp.leq {lit(ylo, e, m)} y))", f"(assert (fp.leq y {lit(yhi, e, m)}))"]
    return "\n".join(lines + ["(check-sat)", "(exit)", ""])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--per-op", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    bench = os.path.join(args.build, "bench", "bench_fp_encoder")
    rows = []
    bad = 0
    with tempfile.TemporaryDirectory() as d:
        print(f"{'problem':24} {'expect':6} {'tarnsol':>16} {'z3':>16} {'cvc5':>16}")
        for p in problems(args.per_op, args.seed):
            name, op, fmt, xfmt, xlo, xhi, ylo, yhi, c, expect = p
            e, m = FORMATS[fmt]
            problem_file = os.path.join(d, name + ".txt")
            with open(problem_file, "w") as f:
                f.write(f"{name} {op} {e} {m} {xlo:x} {xhi:x} {ylo:x} {yhi:x} {c:x}\n")
            script = os.path.join(d, name + ".smt2")
            with open(script, "w") as f:
                f.write(smt2(p))
            out, _ = run_timed([bench, "solve", problem_file], args.timeout)
            if out:
                _, ta, tt = out.split()
                tt = float(tt)
            else:
                ta, tt = "timeout", args.timeout
            zo, zt = run_timed(["z3", script], args.timeout)
            za = zo.strip() if zo else "timeout"
            co, ct = run_timed(["cvc5", script], args.timeout)
            ca = co.strip() if co else "timeout"
            for who, a in (("tarnsol", ta), ("z3", za), ("cvc5", ca)):
                if a in ("sat", "unsat") and a != expect:
                    bad += 1
                    print(f"!! {name}: {who} answers {a}, expected {expect}")
            rows.append((name, ta, tt, za, zt, ca, ct))
            print(f"{name:24} {expect:6} {ta:>7} {tt:8.3f} {za:>7} {zt:8.3f} {ca:>7} {ct:8.3f}")
            sys.stdout.flush()
    window = [r for r in rows if r[3] in ("sat", "unsat") and 0.1 <= r[4] <= 10]
    if window:
        print(f"\nmedian time ratio to z3 over the {len(window)} problems z3 solves in 0.1-10 s: "
              f"tarnsol {statistics.median(r[2] / r[4] for r in window):.2f} (target <= 1.5), "
              f"cvc5 {statistics.median(r[6] / r[4] for r in window):.2f}")
    print(f"answers differing from the expected: {bad}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
