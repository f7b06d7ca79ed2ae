; The index equality of a frugal read-over-write lemma occurs only positively; once the
; search has set it false and theory combination finds it wrong, the bounds that make the two
; indices equal must refute it.
(set-logic QF_AUFLIA)
(declare-fun a () (Array Int Int))
(declare-fun i () Int)
(declare-fun j () Int)
(assert (= (select (store a i 1) j) 2))
(assert (<= i j))
(assert (<= j i))
(check-sat)
