; The last value of :produce-unsat-cores and :produce-interpolants holds: proofs stay on while
; one of them asks for them and are off again (as before) when both are off, so the eager
; bit-vector solver serves.
(set-option :produce-unsat-cores true)
(set-option :produce-interpolants true)
(set-option :produce-unsat-cores false)
(set-option :produce-interpolants false)
(set-option :produce-unsat-cores true)
(set-option :produce-unsat-cores false)
(set-logic QF_BV)
(declare-fun x () (_ BitVec 4))
(assert (= x #x1))
(check-sat)
(get-unsat-core)
