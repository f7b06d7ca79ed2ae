; The internal integer search's model stood after a push of an equality it never saw, since
; the values read at the push kept it; the model rebuilt later did not, and a read over the
; array broke the last assertion.
(set-option :produce-models true)
(set-option :produce-unsat-cores true)
(set-logic QF_ALIA)
(declare-fun x0 () Int)
(declare-fun x1 () Int)
(declare-fun x2 () Int)
(declare-fun x3 () Int)
(declare-fun a () (Array Int Int))
(declare-fun b () (Array Int Int))
(assert (not (= (+ (select a x2) 5) (ite (> x2 x1) x3 x0))))
(assert (or (> (select a x1) (- 9 x3)) (>= x0 (* 5 x3))))
(check-sat)
(assert (or (= (store a 2 5) b) (not (<= x0 (select a x0)))))
(check-sat)
(get-value ((- x0 (select a x0))))
