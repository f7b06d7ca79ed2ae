#!/usr/bin/env python3
"""Checks the models of the shared benchmarks with z3, run by hand.

For every benchmark of the index whose expected answer is one "sat" in a logic with models,
tarnsol runs it with :produce-models and (get-model); when it answers sat within the time
limit, z3 checks the benchmark with the model's definitions in place of the declarations (its
abstract values as distinct constants): the answer must be sat.

Usage: scripts/bench_models.py [--bench DIR] [--tarnsol PATH] [--timeout S] [--keep DIR]
Exit status 1 when a model is refused or is no model.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from diff_models import unparse  # noqa: E402
from diff_smt2 import collect_abstract, parse_sexps, rename_abstract  # noqa: E402

sys.setrecursionlimit(200000)

LOGICS = {"QF_UF", "QF_LRA", "QF_LIA", "QF_IDL", "QF_RDL", "QF_LIRA", "QF_AX", "QF_ALIA",
          "QF_AUFLIA", "QF_UFIDL", "QF_UFLIA", "QF_UFLRA"}


def run(cmd, text, timeout):
    try:
        p = subprocess.run(cmd, input=text, capture_output=True, text=True, timeout=timeout)
        return p.stdout
    except subprocess.TimeoutExpired:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default="/work/shared/bench/smt")
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--timeout", type=float, default=5)
    ap.add_argument("--keep")
    a = ap.parse_args()
    stats = dict(cases=0, slow=0, not_sat=0, ok=0, refused=0, bad=0, oracle_unknown=0)
    for line in open(os.path.join(a.bench, "index.tsv")):
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 3 or parts[1] not in LOGICS or parts[2] != "sat":
            continue
        path = os.path.join(a.bench, parts[0])
        stats["cases"] += 1
        text = re.sub(r"\((exit|check-sat|get-model)\)", "", open(path).read())
        script = "(set-option :produce-models true)\n" + text + "\n(check-sat)\n(get-model)\n"
        out = run([a.tarnsol], script, a.timeout)
        if out is None:
            stats["slow"] += 1
            continue
        resp = parse_sexps(out)
        if not resp or resp[0] != "sat":
            stats["not_sat"] += 1
            continue
        model = resp[1] if len(resp) > 1 else None
        why = None
        if not isinstance(model, list) or model[:1] != ["model"]:
            why = "model refused: " + unparse(model)[:200] if model else "no model"
            stats["refused"] += 1
        else:
            defs = [d for d in model[1:] if isinstance(d, list) and d[:1] == ["define-fun"]]
            defined = {d[1] for d in defs}
            abstract = set()
            for d in defs:
                collect_abstract(d[4], abstract)
            block = ["(declare-fun %s () %s)" % x for x in sorted(abstract)]
            by_sort = {}
            for name, sort in abstract:
                by_sort.setdefault(sort, []).append(name)
            block += ["(assert (distinct %s))" % " ".join(n) for n in by_sort.values()
                      if len(n) > 1]
            block += [unparse(rename_abstract(d)) for d in defs]
            # The model's definitions replace the declarations, ahead of the first command
            # that can use them.
            check = re.sub(r"\(set-logic\s+[^)]*\)", "(set-logic ALL)", text)
            for name in defined:
                check = re.sub(r"\(declare-fun\s+%s\s+\([^()]*\)\s+[^()]*\)" % re.escape(name),
                               "", check)
                check = re.sub(r"\(declare-fun\s+%s\s+\([^()]*\)\s+\([^()]*\)\)" %
                               re.escape(name), "", check)
            m = re.search(r"\((assert|declare-fun|define-fun|push)\b", check)
            at = m.start() if m else len(check)
            check = [check[:at]] + block + [check[at:]]
            check.append("(check-sat)")
            verdict = run(["z3", "-in", "-smt2"], "\n".join(check) + "\n", 60)
            v = [x for x in parse_sexps(verdict or "") if x in ("sat", "unsat", "unknown")]
            if v == ["sat"]:
                stats["ok"] += 1
            elif v == ["unsat"]:
                stats["bad"] += 1
                why = "z3 refutes the model"
            else:
                stats["oracle_unknown"] += 1
        if why:
            print(parts[0], why, flush=True)
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                with open(os.path.join(a.keep, os.path.basename(path)), "w") as f:
                    f.write(script)
    print("bench models", " ".join("%s=%d" % kv for kv in stats.items()))
    return 1 if stats["refused"] or stats["bad"] else 0


if __name__ == "__main__":
    sys.exit(main())
