#!/usr/bin/env python3
"""Checks the models of the shared benchmarks with z3, run by hand.

For every benchmark of the index whose expected answer is one "sat" in a logic with models
(linear, bit-vector, floating-point and non-linear logics), tarnsol runs it with
:produce-models and (get-model); when it answers sat within the time limit, z3 checks the
benchmark with the model's definitions in place of the declarations (its abstract values as
distinct constants): the answer must be sat. What the model leaves unspecified (division by
zero, conversions of floats out of range) stays free for z3. A model that names an internal
function (a symbol starting with ".") is bad; the error "model generation with transcendental
functions" stands for a model of a script with exp, sin or pi (run with
-theory.na.nta_enabled=true) and counts apart.

Usage: scripts/bench_models.py [--bench DIR] [--tarnsol PATH] [--timeout S] [--keep DIR]
                               [--logic L[,L...]] [--arg OPTION]... [--jobs N]
e.g.   nice -n 19 scripts/bench_models.py --logic QF_BV,QF_FP,QF_NRA --timeout 5 --jobs 2
--arg passes an option to tarnsol (e.g. -theory.fp.mode=1).
An unsat answer counts as wrong; unknown and errors as not_sat.
Exit status 1 when an answer is wrong, a model is refused or is no model.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from diff_models import unparse  # noqa: E402
from diff_smt2 import (  # noqa: E402
    collect_abstract, internal_symbols, parse_sexps, rename_abstract)

sys.setrecursionlimit(200000)

LOGICS = {"QF_UF", "QF_LRA", "QF_LIA", "QF_IDL", "QF_RDL", "QF_LIRA", "QF_AX", "QF_ALIA",
          "QF_AUFLIA", "QF_UFIDL", "QF_UFLIA", "QF_UFLRA",
          "QF_BV", "QF_ABV", "QF_UFBV", "QF_AUFBV", "QF_UFBVLIA", "QF_AUFBVLIA",
          "QF_FP", "QF_BVFP", "QF_ABVFP", "QF_UFFP",
          "QF_NIA", "QF_NRA", "QF_UFNRA", "QF_UFNIA", "QF_NRAT", "QF_UFNRAT"}

TRANSCENDENTAL = "model generation with transcendental functions"


def commands(text):
    """The spans of the top-level commands of a script (comments, strings and quoted symbols
    skipped)."""
    out, depth, start, i, n = [], 0, 0, 0, len(text)
    while i < n:
        ch = text[i]
        if ch == ";":
            j = text.find("\n", i)
            i = n if j < 0 else j + 1
            continue
        if ch == '"':
            j = i + 1
            while j < n and not (text[j] == '"' and text[j + 1:j + 2] != '"'):
                j += 2 if text[j:j + 2] == '""' else 1
            i = j + 1
            continue
        if ch == "|":
            j = text.find("|", i + 1)
            i = n if j < 0 else j + 1
            continue
        if ch == "(":
            if depth == 0:
                start = i
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                out.append((start, i + 1))
        i += 1
    return out


def head(cmd):
    """The command name and its first argument."""
    parts = cmd[1:-1].split(None, 2)
    return parts[0] if parts else "", parts[1] if len(parts) > 1 else ""


def run(cmd, text, timeout):
    try:
        p = subprocess.run(cmd, input=text, capture_output=True, text=True, timeout=timeout)
        return p.stdout
    except subprocess.TimeoutExpired:
        return None


def check_case(a, parts):
    """Runs one benchmark; answers its outcome (a stats key) and a reason when bad."""
    path = os.path.join(a.bench, parts[0])
    text = open(path).read()
    cmds = [text[b:e] for b, e in commands(text)]
    # The script without its queries and exit.
    body = [c for c in cmds if head(c)[0] not in
            ("exit", "check-sat", "get-model", "get-value", "get-info", "get-assignment",
             "get-proof", "get-unsat-core", "echo")]
    script = "\n".join(["(set-option :produce-models true)"] + body +
                        ["(check-sat)", "(get-model)"]) + "\n"
    args = list(a.arg)
    if re.search(r"\((exp|sin|cos|tan)\s", text) or \
            (re.search(r"[\s(]pi[\s)]", text) and not re.search(r"declare-fun\s+pi\s", text)):
        args.append("-theory.na.nta_enabled=true")
    out = run([a.tarnsol] + args, script, a.timeout)
    if out is None:
        return "slow", None, script
    resp = parse_sexps(out)
    if resp and resp[0] == "unsat":
        return "wrong", "answered unsat", script
    if not resp or resp[0] != "sat":
        return "not_sat", None, script
    model = resp[1] if len(resp) > 1 else None
    if isinstance(model, list) and model[:1] == ["error"] and TRANSCENDENTAL in unparse(model):
        return "transcendental", None, script
    if not isinstance(model, list) or model[:1] != ["model"]:
        return "refused", ("model refused: " + unparse(model)[:200] if model else "no model"), \
            script
    if internal_symbols(model):
        return "internal", "the model names " + " ".join(sorted(internal_symbols(model))), script
    defs = [d for d in model[1:] if isinstance(d, list) and d[:1] == ["define-fun"]]
    defined = {d[1] for d in defs}
    abstract = set()
    for d in defs:
        collect_abstract(d[4], abstract)
    block = ["(declare-fun %s () %s)" % x for x in sorted(abstract)]
    by_sort = {}
    for name, sort in abstract:
        by_sort.setdefault(sort, []).append(name)
    block += ["(assert (distinct %s))" % " ".join(n) for n in by_sort.values() if len(n) > 1]
    block += [unparse(rename_abstract(d)) for d in defs]
    # The model's definitions replace the declarations, ahead of the first command that can
    # use them.
    check, placed = [], False
    for c in body:
        name, arg = head(c)
        if name == "set-logic":
            c = "(set-logic ALL)"
        elif name == "set-option":
            continue
        if name in ("declare-fun", "declare-const") and arg in defined:
            continue
        if not placed and name in ("assert", "declare-fun", "declare-const", "define-fun",
                                   "push", "define-fun-rec", "define-funs-rec"):
            check += block
            placed = True
        check.append(c)
    if not placed:
        check += block
    check.append("(check-sat)")
    verdict = run(["z3", "-in", "-smt2"], "\n".join(check) + "\n", 60)
    v = [x for x in parse_sexps(verdict or "") if x in ("sat", "unsat", "unknown")]
    if v == ["sat"]:
        return "ok", None, script
    if v == ["unsat"]:
        return "bad", "z3 refutes the model", script
    return "oracle_unknown", None, script


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default="/work/shared/bench/smt")
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--timeout", type=float, default=5)
    ap.add_argument("--keep")
    ap.add_argument("--logic", help="comma-separated logics (default: all with models)")
    ap.add_argument("--arg", action="append", default=[], help="an option for tarnsol")
    ap.add_argument("--jobs", type=int, default=1)
    a = ap.parse_args()
    logics = set(a.logic.split(",")) if a.logic else LOGICS
    stats = dict(cases=0, slow=0, not_sat=0, wrong=0, ok=0, transcendental=0, refused=0, internal=0,
                 bad=0, oracle_unknown=0)
    cases = []
    for line in open(os.path.join(a.bench, "index.tsv")):
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 3 or parts[1] not in logics or parts[2] != "sat":
            continue
        cases.append(parts)
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for parts, (kind, why, script) in zip(cases, pool.map(lambda p: check_case(a, p),
                                                               cases)):
            stats["cases"] += 1
            stats[kind] += 1
            if why:
                print(parts[0], parts[1], why, flush=True)
                if a.keep:
                    os.makedirs(a.keep, exist_ok=True)
                    with open(os.path.join(a.keep, os.path.basename(parts[0])), "w") as f:
                        f.write(script)
    print("bench models", " ".join("%s=%d" % kv for kv in stats.items()))
    return 1 if stats["refused"] or stats["bad"] or stats["internal"] or stats["wrong"] else 0


if __name__ == "__main__":
    sys.exit(main())
