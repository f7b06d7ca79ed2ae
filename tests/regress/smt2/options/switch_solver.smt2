; With the solver off (recording scripts through the call trace) every check answers unknown.
(set-logic QF_LIA)
(declare-fun x () Int)
(assert (> x 2))
(check-sat)
(assert (< x 1))
(check-sat)
