#!/usr/bin/env python3
"""Bit-blaster sizes and miter solving times, by hand.

  bench/bv_bitblast.py [--bin build/bench/bench_bv_bitblast] [--tarnsol build/tarnsol]
                       [--skip-table] [--skip-miters] [--timeout 60] [--max-width 14]

Table: per operator x width x mode the CNF size and encode rate of bench_bv_bitblast, beside
the instance boolector builds for the same atom (-rwl0, first "[lingeling] s" status line:
variables and clauses). Prints the clause ratio per operator and mode over widths 16-64.

Miters: DIMACS files of each mode solved by cadical, minisat and tarnsol -input=dimacs, and
the same formula as SMT-LIB by boolector, in the same run; every answer checked against the
expected one and every sat model read back through the variable map and checked.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd, timeout):
    t0 = time.time()
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
        return p.stdout + p.stderr, time.time() - t0
    except subprocess.TimeoutExpired:
        return None, timeout


def boolector_size(path, timeout):
    out, _ = run(["boolector", "-rwl0", "-v", "-v", "-v", "-v", path], timeout)
    for line in (out or "").splitlines():
        f = line.split()
        if len(f) > 4 and f[0] == "[lingeling]" and f[1] == "s":
            return int(f[3]), int(f[4])
    return None  # solved before the SAT engine ran


def table(args, tmp):
    out = subprocess.run([args.bin, "table"], capture_output=True, text=True, check=True).stdout
    rows = [l.split(",") for l in out.strip().splitlines()[1:]]
    subprocess.run([args.bin, "smt2", tmp], check=True)
    print("op,width,mode,aig_nodes,vars,clauses,boolector_vars,boolector_clauses,ratio,"
          "clauses_per_second")
    ratios = {}
    for op, w, mode, nodes, v, c, secs, rate in rows:
        b = boolector_size(os.path.join(tmp, f"{op}_{w}.smt2"), args.timeout)
        ratio = ""
        if b and b[1] > 0:
            ratio = int(c) / b[1]
            if 16 <= int(w) <= 64:
                ratios.setdefault(int(mode), {}).setdefault(op, []).append(ratio)
            ratio = f"{ratio:.2f}"
        bv, bc = (b if b else ("", ""))
        print(f"{op},{w},{mode},{nodes},{v},{c},{bv},{bc},{ratio},{rate}")
    print()
    for mode in sorted(ratios):
        per_op = {op: statistics.median(r) for op, r in ratios[mode].items()}
        worst = max(per_op.items(), key=lambda kv: kv[1])
        print(f"mode {mode}: median clause ratio {statistics.median(per_op.values()):.2f}, "
              f"worst {worst[0]} {worst[1]:.2f}")
    rates = {}
    for op, w, mode, nodes, v, c, secs, rate in rows:
        rates.setdefault(int(mode), []).append(float(rate))
    for mode in sorted(rates):
        print(f"mode {mode}: median encode rate {statistics.median(rates[mode]) / 1e6:.2f} "
              f"M clauses/s")


def read_model(out):
    vals = {}
    for line in out.splitlines():
        if line.startswith("v "):
            for tok in line.split()[1:]:
                n = int(tok)
                if n:
                    vals[abs(n)] = n > 0
    return vals


def read_names(path):
    names, width = {}, None
    with open(path) as f:
        for line in f:
            if not line.startswith("c "):
                break
            p = line.split()
            if p[1] == "width":
                width = int(p[2])
            else:
                names[p[1]] = [int(x) for x in p[2:]]
    return names, width


def word_value(lits, model):
    v = 0
    for i, l in enumerate(lits):
        bit = model.get(abs(l), False) if l != 0 else False
        if l < 0:
            bit = not bit
        v |= int(bit) << i
    return v


def check_model(expect, names, width, model):
    x = word_value(names.get("x", []), model)
    y = word_value(names.get("y", []), model)
    m = (1 << width) - 1
    kind, c = expect[1], int(expect[2])
    if kind == "mul":
        return (x * y) & m == c and x > 1 and y > 1
    if kind == "udiv":
        return y > 2 and (x // y) == c
    return False


def miters(args, tmp):
    subprocess.run([args.bin, "miters", tmp, str(args.max_width)], check=True)
    names = sorted(f[:-7] for f in os.listdir(tmp) if f.endswith(".expect"))
    solvers = {
        "cadical": lambda p: ["cadical", "-q", p],
        "minisat": lambda p: ["minisat", "-verb=0", p, os.path.join(tmp, "minisat.out")],
        "tarnsol": lambda p: [args.tarnsol, "-input=dimacs", p],
    }
    times = {}  # (solver, mode) -> list of (name, seconds)
    btimes = {}
    bad = 0
    print("instance,expect,boolector_s," + ",".join(
        f"{s}_m{m}_s" for m in range(3) for s in solvers))
    for n in names:
        expect = open(os.path.join(tmp, n + ".expect")).read().split()
        out, bt = run(["boolector", os.path.join(tmp, n + ".smt2")], args.timeout)
        banswer = (out or "").split()[:1]
        if out is not None and banswer != [expect[0]]:
            print(f"  boolector answered {banswer} on {n}", file=sys.stderr)
            bad += 1
        btimes[n] = bt if out is not None else None
        cells = []
        for mode in range(3):
            cnf = os.path.join(tmp, f"{n}.m{mode}.cnf")
            names_map, width = read_names(cnf)
            for s, cmd in solvers.items():
                out, t = run(cmd(cnf), args.timeout)
                if out is None:
                    cells.append("timeout")
                    continue
                if s == "minisat":
                    res = open(os.path.join(tmp, "minisat.out")).read()
                    answer = "sat" if res.startswith("SAT") else (
                        "unsat" if res.startswith("UNSAT") else "?")
                    model = {}
                    if answer == "sat":
                        for tok in res.split()[1:]:
                            v = int(tok)
                            if v:
                                model[abs(v)] = v > 0
                else:
                    m = re.search(r"^s (SATISFIABLE|UNSATISFIABLE)", out, re.M)
                    answer = ("sat" if m.group(1) == "SATISFIABLE" else "unsat") if m else "?"
                    model = read_model(out) if answer == "sat" else {}
                ok = answer == expect[0]
                if ok and answer == "sat" and model:
                    ok = check_model(expect, names_map, width, model)
                if not ok:
                    print(f"  {s} mode {mode} wrong on {n}: {answer}", file=sys.stderr)
                    bad += 1
                times.setdefault((s, mode), []).append((n, t))
                cells.append(f"{t:.3f}")
        print(f"{n},{expect[0]},{'timeout' if btimes[n] is None else f'{btimes[n]:.3f}'},"
              + ",".join(cells))
    print()
    window = [n for n in names if btimes[n] is not None and 0.1 <= btimes[n] <= 10]
    for (s, mode), ts in sorted(times.items()):
        sel = [t for n, t in ts if n in window]
        bsel = [btimes[n] for n, t in ts if n in window]
        if sel:
            print(f"{s} mode {mode}: median {statistics.median(sel):.3f}s over {len(sel)} "
                  f"instances where boolector takes 0.1-10 s (boolector median "
                  f"{statistics.median(bsel):.3f}s; ratio "
                  f"{statistics.median(sel) / statistics.median(bsel):.2f})")
    print(f"wrong answers or models: {bad}")
    return bad


def equivalence(args, tmp):
    """The three encodings of every operator at one width, pairwise mitered: each file must be
    unsatisfiable for cadical and minisat."""
    subprocess.run([args.bin, "equiv", tmp, str(args.equiv)], check=True)
    bad = 0
    for f in sorted(x for x in os.listdir(tmp) if x.startswith("equiv_")):
        cells = []
        for s, cmd in (("cadical", ["cadical", "-q", os.path.join(tmp, f)]),
                       ("minisat", ["minisat", "-verb=0", os.path.join(tmp, f)])):
            out, t = run(cmd, args.timeout)
            if out is None:
                cells.append(f"{s} timeout")
                continue
            answer = "unsat" if re.search(r"UNSAT", out) else "sat?"
            bad += answer != "unsat"
            cells.append(f"{s} {answer} {t:.2f}s")
        print(f"{f:28} " + "  ".join(cells))
        sys.stdout.flush()
    print(f"miters not proved unsatisfiable: {bad}")
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bench/bench_bv_bitblast")
    ap.add_argument("--tarnsol", default="build/tarnsol")
    ap.add_argument("--skip-table", action="store_true")
    ap.add_argument("--skip-miters", action="store_true")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--max-width", type=int, default=14, help="miters at widths 8 to this")
    ap.add_argument("--equiv", type=int, default=0,
                    help="only the equivalence miters of the three encodings at this width")
    args = ap.parse_args()
    if args.equiv:
        with tempfile.TemporaryDirectory() as tmp:
            sys.exit(1 if equivalence(args, tmp) else 0)
    with tempfile.TemporaryDirectory() as tmp:
        if not args.skip_table:
            table(args, tmp)
        bad = 0
        if not args.skip_miters:
            bad = miters(args, tmp)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
