; b differs from (store b j 0) only if b[j] is not 0. The array engine must not count as a
; witness of that a disequality resting only on a false atom that occurs only positively (in
; a lemma): the model need not keep it, and the arithmetic solver does not.
(set-option :produce-models true)
(set-logic QF_AUFLIA)
(declare-fun a () (Array Int Int))
(declare-fun b () (Array Int Int))
(declare-fun c () (Array Int Int))
(declare-fun i () Int)
(declare-fun j () Int)
(declare-fun k () Int)
(declare-fun y () Int)
(assert (= i j))
(assert (not (= (store b 2 y) b)))
(assert (or (= y j) (= c (ite (= i k) c b))))
(check-sat)
(assert (not (= (ite (= (store b i 0) b) a c) b)))
(check-sat)
(get-value ((= (store b j 0) b) (= (select b j) 0)))
