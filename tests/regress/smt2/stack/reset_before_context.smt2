; A reset before any context was built allows a new logic.
(set-option :print-success true)
(set-logic QF_UF)
(reset)
(set-logic QF_LRA)
(declare-fun x () Real)
(assert (> x 0.5))
(check-sat)
