#!/usr/bin/env python3
"""Large SMT-LIB v2 scripts for timing the script reader (bench_smtlib2_reader).

  gen_smt2.py asserts OUT   10^6 assertions over 10^4 integer constants
  gen_smt2.py lets OUT      one assertion holding a let chain 10^5 deep
  gen_smt2.py symbols OUT   about 50 MB of long symbols, comments and numerals
"""
import random
import sys


def asserts(out, n_consts=10_000, n_asserts=1_000_000):
    rnd = random.Random(1)
    out.write("(set-logic QF_LIA)\n")
    for i in range(n_consts):
        out.write(f"(declare-const x{i} Int)\n")
    for _ in range(n_asserts):
        a, b, c = (rnd.randrange(n_consts) for _ in range(3))
        k = rnd.randrange(-1000, 1000)
        num = str(k) if k >= 0 else f"(- {-k})"
        out.write(f"(assert (or (<= (+ x{a} (* 3 x{b})) {num}) (distinct x{b} x{c})))\n")
    out.write("(check-sat)\n")


def lets(out, depth=100_000):
    out.write("(declare-fun f (Int) Int)\n(assert (= 0 ")
    for i in range(depth):
        prev = "0" if i == 0 else f"v{i - 1}"
        out.write(f"(let ((v{i} (f {prev}))) ")
    out.write(f"v{depth - 1}" + ")" * depth + "))\n")


def symbols(out, size=50 * 1024 * 1024):
    rnd = random.Random(2)
    written = 0
    i = 0
    while written < size:
        name = f"|sym {i} " + "".join(rnd.choice("abcdefghij") for _ in range(120)) + "|"
        num = str(rnd.randrange(10**30, 10**31))
        text = (f"; comment {i}: " + "x" * 80 + "\n"
                f"(declare-const {name} Int)\n"
                f"(assert (< {name} {num}))\n")
        out.write(text)
        written += len(text)
        i += 1


if __name__ == "__main__":
    kinds = {"asserts": asserts, "lets": lets, "symbols": symbols}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    with open(sys.argv[2], "w") as f:
        kinds[sys.argv[1]](f)
