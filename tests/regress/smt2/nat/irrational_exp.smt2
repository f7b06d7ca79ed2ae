; Only irrational solutions: never sat.
(set-logic QF_NRAT)
(declare-fun x () Real)
(assert (= (exp x) 2))
(check-sat)
