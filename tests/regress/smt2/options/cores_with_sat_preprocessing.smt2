; Proof-based cores cannot run with SAT-level preprocessing: the option is refused where it is
; set, and nothing else changes.
(set-option :print-success true)
(set-option :produce-unsat-cores true)
(declare-fun x () Int)
(assert (! (> x 0) :named a))
(assert (! (< x 0) :named b))
(check-sat)
(get-unsat-core)
