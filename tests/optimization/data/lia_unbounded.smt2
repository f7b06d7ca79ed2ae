; An unbounded objective stops at the satisfiable-step limit, its proven bound still infinite.
(set-logic QF_LIA)
(declare-fun x () Int)
(assert (<= x 5))
(minimize x)
(check-sat)
(get-objectives)
