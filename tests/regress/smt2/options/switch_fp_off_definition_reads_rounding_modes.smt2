; With floating point off and models on, a definition whose value reads a rounding mode from an
; array is eliminated, as with no models: kept, its equation brought rounding modes to the
; engine, which refuses them when no solver decides them.
(set-option :produce-models true)
(declare-sort S0 0)
(declare-fun c1 () S0)
(declare-fun c2 () RoundingMode)
(declare-fun c5 () (Array S0 RoundingMode))
(declare-fun c20 () (Array (Array S0 RoundingMode) (Array S0 RoundingMode)))
(assert (= (select (select c20 (select c20 c5)) c1) c2))
(check-sat)
(get-value ((select (select c20 (select c20 c5)) c1)))
