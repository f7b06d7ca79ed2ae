; Real objectives: a model may land on the optimum (then it is proven), or the search brackets
; it to within the threshold.
(set-logic QF_LRA)
(declare-fun p () Real)
(declare-fun q () Real)
(assert (<= (+ p q) (/ 7 2)))
(assert (>= q (- 1)))
(assert (<= p 3))
(maximize p)
(minimize (+ q 1))
(maximize (- p q))
(check-sat)
(get-objectives)
