; The same over a four-value enumeration.
; Every assertion holds in the model, in every arrays mode and interface policy.
(set-option :produce-models true)
(declare-enum-sort E (e1 e2 e3 e4))
(declare-fun p () Bool)
(declare-fun a () (Array E E))
(declare-fun b () (Array E E))
(declare-fun h ((Array E E)) Int)
(assert (! (= (select b e2) e3) :named a1))
(assert (! (or p (= (h a) (h (store a e4 e1)))) :named a2))
(check-sat)
(get-value (a1 a2))
