; A rounding-mode array under a function beside a store at a mode no element class is free for.
; Every assertion holds in the model, in every arrays mode and interface policy.
(set-option :produce-models true)
(declare-fun p () Bool)
(declare-fun a () (Array RoundingMode RoundingMode))
(declare-fun b () (Array RoundingMode RoundingMode))
(declare-fun h ((Array RoundingMode RoundingMode)) Int)
(assert (! (= (select b RTZ) RTP) :named a1))
(assert (! (or p (= (h a) (h (store a RTN RNE)))) :named a2))
(check-sat)
(get-value (a1 a2))
