; A strict real optimum: the search ends once the interval is within the threshold.
(set-logic QF_LRA)
(declare-fun p () Real)
(assert (> p 3))
(assert (< p 100))
(minimize p)
(check-sat)
(get-objectives)
