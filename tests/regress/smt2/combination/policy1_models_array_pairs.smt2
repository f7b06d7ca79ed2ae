; Eager interface equalities with models on: array equalities bring witness reads, which are
; interface terms again, and must not feed the pairs: the check ends well within the limit.
(set-option :produce-models true)
(set-logic QF_ALIA)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun a () (Array Int (Array Int Int)))
(declare-fun m () (Array Int (Array Int (Array Int Int))))
(assert (distinct a (select m y)))
(assert (= (ite (>= (- 2) x) (store m (- 1) a) m) ((as const (Array Int (Array Int (Array Int Int)))) a)))
(check-sat)
(get-value ((distinct a (select m y)) (>= (- 2) x)))
