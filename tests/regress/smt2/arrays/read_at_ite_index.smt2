; The read is eliminated as an unconstrained input: its arrays are valued while its index, an
; if-then-else over reads of them, has no value yet; a read there must not fix their contents.
(set-option :produce-models true)
(set-logic QF_AX)
(declare-sort I 0)
(declare-sort E 0)
(declare-fun i () I)
(declare-fun j () I)
(declare-fun e () E)
(declare-fun a () (Array I E))
(declare-fun b () (Array I E))
(assert (= (select a (ite (= (select b i) (select a i)) i j)) e))
(check-sat)
(get-value ((= (select a (ite (= (select b i) (select a i)) i j)) e)))
