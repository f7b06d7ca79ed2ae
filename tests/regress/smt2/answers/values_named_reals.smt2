; A name takes the sort of its term as written: a decimal is Real though its value is integral.
(set-option :produce-models true)
(set-logic QF_LIRA)
(declare-fun x () Real)
(declare-fun y () Int)
(assert (! (< x 5.0) :named p))
(define-fun k () Real (! 3.0 :named kk))
(assert (= y (to_int (! 3.5 :named h))))
(assert (! (= y (! 3 :named three)) :named q))
(assert (= (! (+ y (! 1.0 ; a comment inside
   :named |a)b|)) :named s) x))
(assert (= y (! (ite (< x 1.0) 1 3) :named i)))
(check-sat)
(get-value (kk k x h y three (+ h 1) |a)b| s i p q))
