; A word-level interpolant over x alone: A allows x in {0, 2, 4, 6}, B needs x in [7, 15].
; Both sides have a constant of their own, so no side is an interpolant by itself.
(set-option :produce-interpolants true)
(set-option :config theory.bv.eager=false)
(set-option :config theory.bv.interpolation_mode=1)
(set-logic QF_BV)
(declare-fun x () (_ BitVec 8))
(declare-fun u () (_ BitVec 8))
(declare-fun w () (_ BitVec 8))
(assert (! (and (= x (bvmul #x02 u)) (bvule u #x03)) :interpolation-group a))
(assert (! (and (= w (bvadd x #x01)) (bvule #x08 w) (bvule w #x10)) :interpolation-group b))
(check-sat)
(get-interpolant (a))
(get-interpolant (b))
