; Values asked after two equal stores over an array of rounding modes: x must differ from RNE
; (the two applications differ), and every assertion holds under the values answered.
(set-option :produce-models true)
(declare-fun x () RoundingMode)
(declare-fun y () RoundingMode)
(declare-fun a () (Array RoundingMode RoundingMode))
(declare-fun f (RoundingMode RoundingMode) Int)
(assert (! (= (store a RTN RTP) (store a RTP x)) :named stores))
(assert (! (distinct (f RNE y) (f x y)) :named apart))
(assert (! (distinct RTZ y) :named not_rtz))
(check-sat)
(get-value (stores apart not_rtz (= x RNE) (= (select a RTP) x) (select a RTN)))
