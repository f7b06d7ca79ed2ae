; Only irrational solutions: never sat.
(set-logic QF_NRA)
(declare-fun x () Real)
(assert (= (* x x) 2))
(check-sat)
(check-sat-assuming ((> x 2)))
