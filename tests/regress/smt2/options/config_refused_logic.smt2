; A refused set-logic keeps the :config given before it, and leaves nothing for a later
; set-logic to refuse.
(set-option :print-success true)
(set-option :produce-models true)
(set-option :config printer.model_as_formula=true)
(set-logic QF_FP)
(declare-fun x () Int)
(assert (= x 1))
(check-sat)
(get-value (x))
(reset)
(set-logic QF_LIA)
