; A nested array that differs from its own store: the model names the engine's witness
; indices, which must keep the values of their classes.
(set-option :produce-models true)
(set-logic QF_AX)
(declare-sort I 0)
(declare-sort E 0)
(declare-fun aa () (Array I (Array I E)))
(declare-fun x0 () I)
(declare-fun c () (Array I E))
(assert (not (= aa (store aa x0 c))))
(check-sat)
(get-model)
