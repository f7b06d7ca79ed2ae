; Two equal stores over one array of rounding modes: the read at the second store's index is
; x, so the function keeps x apart from RNE. The frugal engine adds reads of the base array
; that congruence puts in x's class; the floating-point side must value them as that class.
(set-option :produce-models true)
(declare-fun x () RoundingMode)
(declare-fun a () (Array RoundingMode RoundingMode))
(declare-fun g (RoundingMode) Int)
(assert (! (= (store a RTN RTP) (store a RTP x)) :named stores))
(assert (! (distinct (g RNE) (g x)) :named apart))
(check-sat)
(get-value (stores apart (= x RNE) (= (select a RTP) x) (select a RTN)))
