; Under the interval solver a request after sat is an error that loses nothing: the next
; unsat check answers an interpolant.
(set-option :produce-interpolants true)
(set-option :config theory.fp.mode=2)
(set-logic QF_FP)
(declare-fun x () (_ FloatingPoint 8 24))
(assert (! (fp.leq x ((_ to_fp 8 24) RNE 1.0)) :interpolation-group g1))
(check-sat)
(get-interpolant (g1))
(assert (! (fp.leq ((_ to_fp 8 24) RNE 2.0) x) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
(get-interpolant (g2))
