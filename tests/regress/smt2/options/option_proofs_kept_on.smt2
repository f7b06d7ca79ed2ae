; Switching one of :produce-unsat-cores and :produce-interpolants off leaves the proofs the
; other needs.
(set-option :produce-unsat-cores true)
(set-option :produce-interpolants true)
(set-option :produce-unsat-cores false)
(set-logic QF_LIA)
(declare-fun x () Int)
(assert (! (> x 0) :interpolation-group |g1|))
(assert (! (< x 0) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
(get-interpolant (|g1|))
(get-unsat-core)
