#!/usr/bin/env python3
"""Bit-vector interpolation, run by hand: validity on the shared benchmarks and timings on
generated families.

--shared: the unsat QF_BV and QF_UFBV scripts of the shared benchmark set (read in place),
their assertions (or the top-level conjuncts of a single assertion, under its let layers)
split alternately into groups a and b, interpolated through the lazy solver in each mode
(-theory.bv.eager=false);
every interpolant is checked with z3: A and (not I) unsatisfiable, I and B unsatisfiable, I
names only symbols of both sides. Scripts with push/pop or several checks are skipped.

--families: chains of comparisons through A-local middles, arithmetic pipelines against a
copy with B-local temporaries, bounded products against a larger bound, and an "exact" family
whose every operation the integer encoding captures exactly (sums and constant products named
by constants, comparisons, extraction, concatenation, zero extension, bitwise operations and
right shifts by numerals; one variable shared by A and B), at widths 8/16/32 and growing sizes. Per instance: check-sat plus get-interpolant per mode, the plain lazy check,
the default (eager) check and z3's check; interpolant size (DAG nodes, conjuncts) against the
size of A; "w" marks a word-level interpolant (no single-bit extraction that the input does
not contain). Prints the median ratio interpolating/plain-lazy over the instances whose plain
lazy check takes 0.1-10 s, the median interpolant size and the word-level share per mode.

Usage: bench/bv_interpolation.py [--shared] [--families] [--modes 0,1,2,3,4] [--timeout S]
                                 [--tarnsol PATH] [--limit N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "..", "shared", "bench", "smt")
if not os.path.isdir(BENCH):
    BENCH = "/work/shared/bench/smt"

TOKEN = re.compile(r'\s+|;[^\n]*|\|[^|]*\||"(?:[^"]|"")*"|[()]|[^\s()|";]+')


def parse(text):
    """Top-level s-expressions as nested lists of token strings."""
    stack, out = [[]], None
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if t[0].isspace() or t[0] == ";":
            continue
        if t == "(":
            stack.append([])
        elif t == ")":
            if len(stack) < 2:
                raise ValueError("unbalanced")
            e = stack.pop()
            stack[-1].append(e)
        else:
            stack[-1].append(t)
    if len(stack) != 1:
        raise ValueError("unbalanced")
    return stack[0]


def show(e):
    return e if isinstance(e, str) else "(" + " ".join(show(x) for x in e) + ")"


def tokens(e, out):
    if isinstance(e, str):
        out.add(e)
    else:
        for x in e:
            tokens(x, out)
    return out


def run(cmd, text, timeout):
    t0 = time.time()
    try:
        p = subprocess.run(cmd, input=text, capture_output=True, text=True, timeout=timeout)
        return p.stdout, time.time() - t0
    except subprocess.TimeoutExpired:
        return None, time.time() - t0


def interpolation_script(logic, decls, a_parts, b_parts, mode, itp=True):
    lines = []
    if itp:
        lines += ["(set-option :produce-interpolants true)",
                  "(set-option :config theory.bv.interpolation_mode=%d)" % mode]
    lines.append("(set-logic %s)" % logic)
    lines += decls
    for g, parts in (("a", a_parts), ("b", b_parts)):
        for f in parts:
            lines.append("(assert (! %s :interpolation-group %s))" % (f, g) if itp else
                         "(assert %s)" % f)
    lines.append("(check-sat)")
    if itp:
        lines.append("(get-interpolant (a))")
    return "\n".join(lines) + "\n"


def z3_unsat(decls, parts, extra, timeout):
    text = "\n".join(decls + ["(assert %s)" % f for f in parts] + ["(assert %s)" % extra,
                                                                    "(check-sat)"]) + "\n"
    out, _ = run(["z3", "-in", "-T:%d" % timeout], text, timeout + 5)
    last = out.strip().splitlines()[-1:] if out else []
    # True unsatisfiable, False satisfiable, None undecided (timeout, unknown).
    return True if last == ["unsat"] else False if last == ["sat"] else None


def symbols_of(parts, declared, defines):
    seen, todo = set(), set()
    for f in parts:
        tokens(parse(f), todo)
    out = set()
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        if t in declared:
            out.add(t)
        if t in defines:
            todo |= defines[t]
    return out


def answers(out):
    """'unsat' and the interpolant's text, or the first line."""
    lines = out.strip().split("\n", 1)
    return lines[0], (lines[1].strip() if len(lines) > 1 else "")


def itp_size(itp):
    e = parse(itp)[0] if itp else "true"
    body = e
    while isinstance(body, list) and body and body[0] == "let":
        body = body[2]
    conjuncts = len(body) - 1 if isinstance(body, list) and body and body[0] == "and" else 1
    return itp.count("("), conjuncts


def shared(a):
    index = os.path.join(BENCH, "index.tsv")
    cases = []
    for line in open(index):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 3 and f[1] in ("QF_BV", "QF_UFBV") and f[2] == "unsat":
            cases.append((f[0], f[1]))
    if a.limit:
        cases = cases[:a.limit]
    stats = {m: dict(solved=0, timeout=0, wrong=0, invalid=0, unchecked=0, errors=0)
             for m in a.modes}
    skipped, unchecked = 0, []
    for path, logic in cases:
        try:
            cmds = parse(open(os.path.join(BENCH, path)).read())
        except (ValueError, UnicodeDecodeError):
            skipped += 1
            continue
        heads = [c[0] for c in cmds if isinstance(c, list) and c]
        if heads.count("check-sat") != 1 or "push" in heads or "pop" in heads:
            skipped += 1
            continue
        decls, asserts, declared, defines = [], [], set(), {}
        for c in cmds:
            if not isinstance(c, list) or not c:
                continue
            if c[0] in ("declare-fun", "declare-const", "declare-sort"):
                decls.append(show(c))
                declared.add(c[1])
            elif c[0] in ("define-fun", "define-sort"):
                decls.append(show(c))
                defines[c[1]] = tokens(c[2:], set())
            elif c[0] == "assert":
                asserts.append(c[1])
        if len(asserts) == 1:
            # Conjuncts under let layers keep the layers; bound names count as definitions.
            body, layers = asserts[0], []
            while isinstance(body, list) and len(body) == 3 and body[0] == "let":
                layers.append(body[1])
                for binding in body[1]:
                    defines[binding[0]] = tokens(binding[1], set())
                body = body[2]
            if isinstance(body, list) and body and body[0] == "and":
                asserts = []
                for c in body[1:]:
                    for bindings in reversed(layers):
                        c = ["let", bindings, c]
                    asserts.append(c)
        if len(asserts) < 2:
            skipped += 1
            continue
        parts = [show(x) for x in asserts]
        a_parts, b_parts = parts[0::2], parts[1::2]
        sa = symbols_of(a_parts, declared, defines)
        sb = symbols_of(b_parts, declared, defines)
        for m in a.modes:
            s = stats[m]
            script = interpolation_script(logic, decls, a_parts, b_parts, m)
            out, _ = run([a.tarnsol, "-theory.bv.eager=false", "-timeout=%d" % (1000 * a.timeout)],
                         script, 2 * a.timeout + 10)
            if out is None:
                s["timeout"] += 1
                continue
            first, itp = answers(out)
            if first in ("unknown", "s UNKNOWN") or not first:
                s["timeout"] += 1
                continue
            if first == "sat":
                s["wrong"] += 1
                print("WRONG", path, m)
                continue
            if first != "unsat" or itp.startswith("(error"):
                s["errors"] += 1
                print("ERROR", path, m, out.strip()[:300])
                continue
            s["solved"] += 1
            names = symbols_of([itp], declared, defines)
            ok1 = z3_unsat(decls, a_parts, "(not %s)" % itp, a.check_timeout)
            ok2 = z3_unsat(decls, b_parts, itp, a.check_timeout)
            if ok1 is False or ok2 is False or not names <= (sa & sb):
                s["invalid"] += 1
                print("INVALID", path, m, ok1, ok2, names - (sa & sb))
            elif ok1 is None or ok2 is None:
                s["unchecked"] += 1
                unchecked.append((path, m))
        sys.stdout.flush()
    print("shared cases: %d, skipped %d" % (len(cases), skipped))
    for m in a.modes:
        print("mode %d: %s" % (m, " ".join("%s=%d" % kv for kv in stats[m].items())))
    for path, m in unchecked:
        print("unchecked (z3 timeout): %s mode %d" % (path, m))


def families():
    """(name, width, A formulas, B formulas, declarations)."""
    out = []
    for w in (8, 16, 32):
        bv = lambda v: "(_ bv%d %d)" % (v, w)
        for k in (2, 4, 8, 16):
            # s < m1 < ... < mk < t on A; t <= s + k on B (s small: no wrap).
            ms = ["m%d" % i for i in range(1, k + 1)]
            chain = ["s"] + ms + ["t"]
            a = ["(bvult %s %s)" % (x, y) for x, y in zip(chain, chain[1:])]
            b = ["(bvule s %s)" % bv(100), "(bvule t (bvadd s %s))" % bv(k)]
            decls = ["(declare-fun %s () (_ BitVec %d))" % (x, w) for x in chain]
            out.append(("chain%d" % k, w, a, b, decls))
            # y = f(x) through A-local temporaries; B computes it again with its own and
            # claims another value.
            steps = [("bvmul", 3), ("bvadd", 7), ("bvxor", 5), ("bvmul", 5), ("bvsub", 1)]
            def pipeline(prefix):
                fs, prev = [], "x"
                for i in range(k):
                    op, c = steps[i % len(steps)]
                    cur = "%s%d" % (prefix, i)
                    fs.append("(= %s (%s %s %s))" % (cur, op, prev, bv(c)))
                    prev = cur
                return fs, prev
            fa, ya = pipeline("u")
            fb, yb = pipeline("v")
            decls = ["(declare-fun %s () (_ BitVec %d))" % (x, w) for x in
                     ["x", "y"] + ["u%d" % i for i in range(k)] + ["v%d" % i for i in range(k)]]
            out.append(("pipeline%d" % k, w, fa + ["(= y %s)" % ya], fb + ["(distinct y %s)" % yb],
                        decls))
        # Products of bounded factors against a larger bound.
        for bound in (4, 16, 64):
            if bound * bound >= (1 << w):
                continue
            decls = ["(declare-fun %s () (_ BitVec %d))" % (x, w) for x in ("p", "x", "y")]
            a = ["(= p (bvmul x y))", "(bvult x %s)" % bv(bound), "(bvult y %s)" % bv(bound)]
            b = ["(bvugt p %s)" % bv((bound - 1) * (bound - 1))]
            out.append(("product%d" % bound, w, a, b, decls))
        for k in (2, 4, 8):
            # A: u0 <= 10, u(i+1) = u(i) + 1, x = u(k) with its top bit cleared through an
            # extraction, a concatenation and a zero extension, and masked; B: v = x + 5 and
            # (v >> 1) between 10 + k and 100, so x >= 15 + k.
            us = ["u%d" % i for i in range(k + 1)]
            a = ["(bvule u0 %s)" % bv(10)]
            a += ["(= %s (bvadd %s %s))" % (y, x, bv(1)) for x, y in zip(us, us[1:])]
            a.append("(= x ((_ zero_extend 1) ((_ extract %d 0) (bvand %s %s))))" %
                     (w - 2, us[-1], bv((1 << (w - 1)) - 1)))
            b = ["(= v (bvadd x %s))" % bv(5), "(= h (bvlshr v %s))" % bv(1),
                 "(bvule %s h)" % bv((20 + 2 * k) // 2), "(bvule (bvmul %s h) %s)" % (bv(2), bv(200))]
            decls = ["(declare-fun %s () (_ BitVec %d))" % (x, w) for x in us + ["x", "v", "h"]]
            out.append(("exact%d" % k, w, a, b, decls))
    return out


def word_level(itp, inputs):
    """No single-bit extraction that the input does not contain."""
    text = " ".join(inputs)
    for m in re.finditer(r"\(\(_ extract (\d+) (\d+)\) [^()\s]+\)", itp):
        if m.group(1) == m.group(2) and m.group(0) not in text:
            return False
    return True


def bench_families(a):
    ratios = {m: [] for m in a.modes}
    sizes = {m: [] for m in a.modes}
    words = {m: [0, 0] for m in a.modes}
    exact_words = {m: [0, 0] for m in a.modes}
    print("%-12s %3s %8s %8s %8s %s" % ("instance", "w", "lazy", "eager", "z3",
                                          " ".join("m%d(t,dag,conj)" % m for m in a.modes)))
    for name, w, fa, fb, decls in families():
        plain = interpolation_script("QF_BV", decls, fa, fb, 0, itp=False)
        _, t_lazy = run([a.tarnsol, "-theory.bv.eager=false"], plain, 60)
        _, t_eager = run([a.tarnsol], plain, 60)
        _, t_z3 = run(["z3", "-in"], plain, 60)
        size_a = sum(f.count("(") for f in fa)
        cols = []
        for m in a.modes:
            out, t = run([a.tarnsol, "-theory.bv.eager=false"],
                         interpolation_script("QF_BV", decls, fa, fb, m), 120)
            first, itp = answers(out) if out else ("timeout", "")
            if first != "unsat":
                cols.append("%s" % first)
                continue
            dag, conj = itp_size(itp)
            wl = word_level(itp, fa + fb)
            sizes[m].append(dag)
            words[m][0] += wl
            words[m][1] += 1
            if name.startswith("exact"):
                exact_words[m][0] += wl
                exact_words[m][1] += 1
            cols.append("%.2f,%d,%d%s" % (t, dag, conj, "w" if wl else ""))
            if 0.1 <= t_lazy <= 10:
                ratios[m].append(t / t_lazy)
        print("%-12s %3d %8.2f %8.2f %8.2f %s   |A|=%d" % (name, w, t_lazy, t_eager, t_z3,
                                                       " ".join(cols), size_a))
        sys.stdout.flush()
    for m in a.modes:
        if ratios[m]:
            print("mode %d: median interpolating/plain-lazy %.2f over %d instances" %
                  (m, statistics.median(ratios[m]), len(ratios[m])))
        else:
            print("mode %d: no instance with a plain lazy check of 0.1-10 s" % m)
        if sizes[m]:
            print("mode %d: median interpolant size %d DAG nodes; word level %d/%d, on the "
                  "exact family %d/%d" % (m, statistics.median(sizes[m]), words[m][0],
                                          words[m][1], exact_words[m][0], exact_words[m][1]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shared", action="store_true")
    ap.add_argument("--families", action="store_true")
    ap.add_argument("--modes", default="0,1,2,3,4")
    ap.add_argument("--timeout", type=int, default=10)
    ap.add_argument("--check-timeout", type=int, default=30)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--tarnsol", default=os.path.join(HERE, "..", "build", "tarnsol"))
    a = ap.parse_args()
    a.modes = [int(x) for x in a.modes.split(",")]
    if a.shared:
        shared(a)
    if a.families:
        bench_families(a)
    if not a.shared and not a.families:
        ap.error("nothing to do: --shared and/or --families")


if __name__ == "__main__":
    main()
