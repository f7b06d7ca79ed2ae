; With the transcendental part off, exp, sin and pi are undecided: never sat.
(set-logic QF_NRAT)
(declare-fun x () Real)
(push 1)
(assert (and (> (exp x) 2) (< x 1)))
(check-sat)
(pop 1)
(assert (< (exp x) 0))
(check-sat)
