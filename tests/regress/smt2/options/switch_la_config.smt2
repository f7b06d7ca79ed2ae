; The switch set in the script: the same refusal.
(set-option :config theory.la.enabled=false)
(set-logic QF_LIA)
(declare-fun x () Int)
(assert (> x 2))
(assert (< x 1))
(check-sat)
