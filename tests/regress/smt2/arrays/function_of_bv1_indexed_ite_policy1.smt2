; As function_of_bv1_indexed_ite under interface policy 1, whose model differs: a 1-bit index,
; the function applied to an ite under an arithmetic condition; both index values occur in the
; model, so the array is written at one no read takes.
(set-option :produce-models true)
(set-logic QF_AUFBVLIRA)
(declare-fun f ((Array (_ BitVec 1) (_ BitVec 1))) (_ BitVec 1))
(declare-const a (Array (_ BitVec 1) (_ BitVec 1)))
(declare-const p (_ BitVec 1))
(assert (not (= #b0 (f (ite (< (ite (= ((as const (Array (_ BitVec 1) (_ BitVec 1))) p) (store a (f a) p)) 0.0 2.5) 0.0) a ((as const (Array (_ BitVec 1) (_ BitVec 1))) p))))))
(check-sat)
(get-model)
(get-value (p (f a) (select a (f a))))
