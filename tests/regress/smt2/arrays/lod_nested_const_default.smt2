; The default element of a nested constant array is itself an array term: it is valued as
; one, from its own base and reads, whatever that term's class says elsewhere.
(set-option :produce-models true)
(set-logic QF_ALIA)
(declare-fun a () (Array Int (Array Int Int)))
(declare-fun x () Int)
(assert (= ((as const (Array Int (Array Int Int))) (select a x)) a))
(check-sat)
(get-model)
