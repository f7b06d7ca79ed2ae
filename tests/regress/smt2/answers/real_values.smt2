; A term written with sort Real has its value printed as a Real.
(set-option :produce-models true)
(set-logic QF_LIRA)
(declare-fun i () Int)
(declare-fun r () Real)
(assert (= i 2))
(assert (= r 3.0))
(check-sat)
(get-value ((to_real i) (to_real 5) r (+ (to_real i) 1.0) (ite (> i 0) (to_real i) r) i (- 4.0)))
