; An arithmetic variable eliminated from the tableau gets its value from its row; the model
; builder judged the rows it must keep non-zero on the variable's stale assignment and
; failed with "too many iterations".
(set-option :produce-models true)
(set-logic QF_AUFLIA)
(declare-sort U 0)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun z () Int)
(declare-fun a () (Array Int Int))
(declare-fun b () (Array Int Int))
(declare-fun u () U)
(declare-fun v () U)
(declare-fun p () Bool)
(assert (xor (<= (* (- 2) (select a (- 2))) y)
             (> (ite (= (ite (not (>= 5 x)) u v) u) 2 4)
                (ite (ite p (not (= (select b y) (+ 4 y y))) p) (select b (- 1)) (+ z z 4)))))
(check-sat)
(get-value ((xor (<= (* (- 2) (select a (- 2))) y) (> (ite (= (ite (not (>= 5 x)) u v) u) 2 4) (ite (ite p (not (= (select b y) (+ 4 y y))) p) (select b (- 1)) (+ z z 4))))))
