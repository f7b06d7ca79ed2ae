; After a check without transcendental functions their values are refused unless exact.
(set-option :produce-models true)
(set-logic QF_NRAT)
(declare-fun x () Real)
(assert (> x 1.0))
(check-sat)
(get-value (x pi (* 7.0 pi) (exp 0.0) (sin x) (exp x)))
