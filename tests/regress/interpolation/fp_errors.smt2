; Floating-point interpolation needs the interval solver: the default eager solver refuses proof
; generation, and the interpreter goes on.
(set-option :produce-interpolants true)
(set-logic QF_FP)
(declare-fun x () (_ FloatingPoint 8 24))
(assert (! (fp.leq x ((_ to_fp 8 24) RNE 1.0)) :interpolation-group g1))
(assert (! (fp.leq ((_ to_fp 8 24) RNE 2.0) x) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
(echo "still here")
