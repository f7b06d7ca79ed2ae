; In the transcendental logics pi is the constant and cannot be redeclared.
(set-logic QF_NRAT)
(assert (< pi 3))
(check-sat)
(declare-fun pi () Real)
