; exp far from 0: a model at 33.5 is refined by tangents and proven, as anywhere the problem puts
; the argument up to 128; beyond that refinements take seconds each, and the check gives up.
(set-logic QF_NRAT)
(declare-fun x () Real)
(push 1)
(assert (> x 33.0))
(assert (< x 34.0))
(assert (> (exp x) 1.0))
(check-sat)
(pop 1)
(assert (> x 200.0))
(assert (< x 201.0))
(assert (> (exp x) 1.0))
(check-sat)
