; A function that no assertion applies, with array results: its listing shows one value for every
; argument, and a later query of an application answers that value.
(set-option :produce-models true)
(set-logic QF_AUFLIA)
(declare-sort S0 0)
(declare-fun f ((Array Bool (Array Int S0))) (Array Bool (Array Int S0)))
(declare-fun a () (Array Bool (Array Int S0)))
(declare-fun b () (Array Int S0))
(declare-fun x () S0)
(assert (not (= (select b 3) x)))
(check-sat)
(get-model)
(get-value ((f a) a))
