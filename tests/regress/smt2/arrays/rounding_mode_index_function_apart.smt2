; A function of arrays indexed by rounding modes, applied to a constant array and (through an
; ite whose arithmetic condition is false) to another array that the model must keep apart
; from it: the array takes a write at a rounding mode no read takes.
(set-option :produce-models true)
(set-logic ALL)
(declare-fun f ((Array RoundingMode Bool)) RoundingMode)
(declare-fun a () (Array RoundingMode Bool))
(declare-fun p () Bool)
(assert (! (not (= roundTowardZero (f (ite (< (ite (= ((as const (Array RoundingMode Bool)) p) (store a (f a) p)) 0.0 2.5) 0.0) a ((as const (Array RoundingMode Bool)) p))))) :named n))
(check-sat)
(get-value (n))
