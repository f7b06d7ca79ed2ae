; The log lines of a search.
(declare-fun x () Int)
(assert (<= 3 x 3))
(minimize x)
(check-sat)
(get-objectives)
