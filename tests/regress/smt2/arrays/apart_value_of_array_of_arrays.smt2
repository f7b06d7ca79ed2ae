; Every rounding mode is taken, so an array of arrays of them that an application keeps apart
; from another array value gets one that differs in a nested element.
(set-option :produce-models true)
(declare-const a (Array RoundingMode RoundingMode))
(declare-const b (Array RoundingMode RoundingMode))
(declare-const c (Array RoundingMode (Array RoundingMode RoundingMode)))
(declare-const r RoundingMode)
(declare-const s RoundingMode)
(declare-fun f ((Array RoundingMode (Array RoundingMode RoundingMode)) (Array RoundingMode RoundingMode)) RoundingMode)
(declare-fun g (RoundingMode) (Array RoundingMode (Array RoundingMode RoundingMode)))
(assert (! (or (= (select a s) (f c b)) (distinct s (f ((as const (Array RoundingMode (Array RoundingMode RoundingMode))) a) ((as const (Array RoundingMode RoundingMode)) r)))) :named n1))
(assert (! (=> (not (= (g roundTowardZero) (g r))) (= (f c ((as const (Array RoundingMode RoundingMode)) r)) (f c a))) :named n2))
(check-sat)
(get-value (n1 n2))
