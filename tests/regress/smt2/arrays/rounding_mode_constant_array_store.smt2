; A constant array of rounding modes against a store over another one, under functions.
; Every assertion holds in the model, in every arrays mode and interface policy.
(set-option :produce-models true)
(declare-fun x () RoundingMode)
(declare-fun y () RoundingMode)
(declare-fun z () RoundingMode)
(declare-fun a () (Array RoundingMode RoundingMode))
(declare-fun b () (Array RoundingMode RoundingMode))
(declare-fun g (RoundingMode) Int)
(declare-fun h ((Array RoundingMode RoundingMode)) Int)
(assert (! (or (not (distinct (g y) (g (select (store b RTN y) RTN)))) (= (select ((as const (Array RoundingMode RoundingMode)) z) x) RTN)) :named a1))
(assert (! (or (not (= ((as const (Array RoundingMode RoundingMode)) x) (store ((as const (Array RoundingMode RoundingMode)) RTP) x y))) (= (h (store a x z)) (h a))) :named a2))
(check-sat)
(get-value (a1 a2))
