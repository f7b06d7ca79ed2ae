; With the array theory off no solver values the array: its value is built from the reads the
; model knows (a constant array alone contradicted them).
(set-option :produce-models true)
(set-logic QF_ALIA)
(declare-fun a () (Array Int Int))
(declare-fun i () Int)
(assert (= (select a 1) 5))
(assert (= (select a i) 6))
(assert (> i 2))
(check-sat)
(get-value ((select a 1) (select a i) (= a (store (store a 1 5) i 6))))
