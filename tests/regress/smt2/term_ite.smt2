; A term-level ite is not decided yet: unknown with its reason, never a guessed answer.
(declare-sort U 0)
(declare-fun a () U)
(declare-fun b () U)
(declare-fun q (U) Bool)
(assert (q (ite (q a) a b)))
(check-sat)
(get-info :reason-unknown)
