#!/usr/bin/env python3
"""Times get-value of deep terms as the depth doubles, and under -timeout.

Each family is one term of the given depth, asked after a satisfiable check: a sum chain, an
if-then-else chain, a bvadd chain and a chain of an uninterpreted function. The script prints
the wall time per depth and the ratio to the previous depth (linear work doubles it), then the
time of the deepest script under -timeout=2000. Run by hand; nothing in CI depends on it.

Usage: bench/deep_values.py [--tarnsol PATH] [--depths 25000,50000,100000,200000]
"""
import argparse
import os
import tempfile

from runner import default_tarnsol, timed

FAMILIES = {
    "sum": ("(declare-fun x () Int)(assert (> x 0))", "(+ 1 ", "x"),
    "ite": ("(declare-fun x () Int)(declare-fun p () Bool)(assert (> x 0))", "(ite p 1 ", "x"),
    "bvadd": ("(declare-fun x () (_ BitVec 8))(assert (= x #x01))", "(bvadd #x01 ", "x"),
    "uf": ("(declare-fun x () Int)(declare-fun f (Int) Int)(assert (> x 0))", "(f ", "x"),
}


def script(family, depth):
    decls, head, leaf = FAMILIES[family]
    term = head * depth + leaf + ")" * depth
    return ("(set-option :produce-models true)\n%s\n(check-sat)\n(get-value (%s))\n"
            % (decls, term))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnsol", default=default_tarnsol())
    parser.add_argument("--depths", default="25000,50000,100000,200000")
    opts = parser.parse_args()
    depths = [int(d) for d in opts.depths.split(",")]
    with tempfile.TemporaryDirectory() as tmp:
        for family in FAMILIES:
            prev = None
            row = []
            path = None
            for depth in depths:
                path = os.path.join(tmp, "%s_%d.smt2" % (family, depth))
                with open(path, "w") as f:
                    f.write(script(family, depth))
                t = timed(opts.tarnsol, path)
                row.append("%d: %.2fs%s" % (depth, t, " (x%.1f)" % (t / prev) if prev else ""))
                prev = max(t, 1e-3)
            limited = timed(opts.tarnsol, path, ["-timeout=2000"])
            print("%-6s %s; -timeout=2000 at %d: %.2fs" % (family, ", ".join(row), depths[-1],
                                                          limited))


if __name__ == "__main__":
    main()
