; Settings that leave no usable configuration are refused once, by the command that applies
; them, and undone; settings that complete each other are taken in any order.
(set-option :print-success true)
(set-logic QF_FP)
(set-option :config theory.fp.bv_combination_enabled=false)
(set-logic QF_FP)
(declare-fun x () Float32)
(assert (fp.isNaN x))
(check-sat)
