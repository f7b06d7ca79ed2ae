; Outside the transcendental logics pi is an ordinary name a script may declare.
(set-logic QF_NRA)
(declare-fun pi () Real)
(declare-fun x () Real)
(assert (< pi 3))
(assert (= (* x x) pi))
(check-sat)
