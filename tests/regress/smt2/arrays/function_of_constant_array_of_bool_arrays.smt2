; A function of a constant array of Bool arrays beside a store of a Real array.
; Every assertion holds in the model, in every arrays mode and interface policy.
(set-option :produce-models true)
(set-logic QF_AUFLIRA)
(declare-sort S0 0)
(declare-fun c2 () Real)
(declare-fun c5 () (Array Real Real))
(declare-fun f6 ((Array Int (Array S0 Bool)) (Array Real Bool)) Int)
(declare-fun c9 () (Array S0 Bool))
(declare-fun c10 () (Array Int (Array S0 Bool)))
(declare-fun c11 () (Array Real Bool))
(assert (! (=> (< (f6 ((as const (Array Int (Array S0 Bool))) c9) c11) (f6 c10 c11)) (not (= c5 (store c5 0.0 c2)))) :named a1))
(check-sat)
(get-value (a1))
