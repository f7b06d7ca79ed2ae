; Arrays over a three-value enumeration under a function: one assertion, a store of a store.
; Every assertion holds in the model, in every arrays mode and interface policy.
(set-option :produce-models true)
(declare-enum-sort E (e1 e2 e3))
(declare-fun x () E)
(declare-fun y () E)
(declare-fun z () E)
(declare-fun a () (Array E E))
(declare-fun b () (Array E E))
(declare-fun h ((Array E E)) Int)
(assert (! (or (= (h a) (h ((as const (Array E E)) e2))) (not (< (h (store (store b x y) x x)) (h ((as const (Array E E)) z))))) :named a1))
(check-sat)
(get-value (a1))
