; A Boolean application first asked after the listing takes the value the listing gives
; every argument it does not name.
(set-option :produce-models true)
(set-logic QF_UF)
(declare-sort U 0)
(declare-fun f (U U) Bool)
(declare-fun a () U)
(declare-fun b () U)
(assert (not (f a b)))
(check-sat)
(get-model)
(get-value ((f a a) (f b a)))
