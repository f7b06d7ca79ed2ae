"""Random scripts with exp, sin and pi (QF_NRAT, QF_UFNRAT) for scripts/diff_smt2.py.

The terms of the non-linear generator, plus exp and sin in linear and product contexts, pi,
constants near e, pi/2, pi and 2pi, and arguments far outside [-pi, pi). The oracle is cvc5,
which spells pi "real.pi"; tarnsol gives no model with these functions, so values and models
count as unavailable and only the answers are compared.
"""
import re

from diff_smt2 import Gen

NTA_LOGICS = ["QF_NRAT", "QF_UFNRAT"]

# Near e, pi/2, pi, 2pi and a few far arguments.
SPECIAL = ["2.718", "2.7183", "1.5707", "1.5708", "3.1415", "3.1416", "6.2831", "6.2832",
           "(/ 355 113)", "(/ 22 7)", "10.5", "(- 20)", "100"]


class NtaGen(Gen):
    def __init__(self, rng, logic):
        super().__init__(rng, logic)
        self.nonlinear = True

    def numeral(self, sort):
        if self.r.random() < 0.25:
            return self.r.choice(SPECIAL)
        return super().numeral(sort)

    def term(self, sort, depth):
        r = self.r
        if sort == "Real" and depth > 0 and r.random() < 0.35:
            c = r.random()
            if c < 0.15:
                return "pi"
            if c < 0.3:
                return "(* %s pi)" % self.r.choice(["2", "(/ 1 2)", "(- 1)", "3", "(/ 1 6)"])
            arg = self.term(sort, depth - 1)
            if c < 0.45:
                # Far outside [-pi, pi): whole periods added.
                arg = "(+ %s (* %s pi))" % (arg, r.choice(["(- 4)", "(- 2)", "2", "6"]))
            f = "exp" if c < 0.65 else "sin"
            t = "(%s %s)" % (f, arg)
            if r.random() < 0.25:
                t = "(* %s %s)" % (t, self.term(sort, depth - 1))
            return t
        return super().term(sort, depth)

    def atom(self, depth):
        r = self.r
        if r.random() < 0.3:
            # A bound of one application against a constant near its interesting values.
            f = r.choice(["exp", "sin"])
            arg = self.term("Real", depth - 1) if r.random() < 0.5 else r.choice(self.consts["Real"])
            k = r.choice(["0", "1", "(- 1)", "0.5", "(- 0.5)", "0.9999", "2", "2.718", "2.7183"])
            return "(%s (%s %s) %s)" % (r.choice(["<", "<=", ">", ">=", "="]), f, arg, k)
        return super().atom(depth)

    def check_script(self, results):
        # In these logics a numeral is a Real; under logic ALL cvc5 reads it as an Int and
        # refuses an if-then-else of a numeral and a Real. The logic has no to_real, which
        # models print around integral values.
        text = super().check_script(results)
        text = re.sub(r"\(to_real (\(- [0-9]+\)|[0-9]+)\)", r"\1", text)
        return text.replace("(set-logic ALL)", "(set-logic %s)" % self.logic, 1)

    @staticmethod
    def translate(text):
        return re.sub(r"(?<![\w.|])pi(?![\w.|])", "real.pi", text)
