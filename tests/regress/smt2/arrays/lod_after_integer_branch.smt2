; Mode 1: the final check of the arrays ran after the integer layer had queued a branch (its
; model not integral), and asked for the combined model it could not give: an error instead of
; an answer. The arrays now wait for the check after those lemmas.
(set-logic QF_ALIA)
(declare-fun c0_0 () Int)
(declare-fun c0_1 () Int)
(declare-fun c0_2 () Int)
(declare-fun c1_0 () (Array Int Int))
(declare-fun c1_1 () (Array Int Int))
(declare-fun c1_2 () (Array Int Int))
(declare-fun c1_3 () (Array Int Int))
(declare-fun c1_4 () (Array Int Int))
(declare-fun b0 () Bool)
(declare-fun b1 () Bool)
(assert (and (= c0_0 c0_1) (> (ite (not (> (+ c0_1 c0_0 c0_1) (ite (> (ite (<= (- 4) (- 5)) c0_1 c0_2) (select c1_1 c0_2)) 5 c0_0))) c0_0 c0_0) (* 4 c0_1))))
(assert (not b0))
(assert (= (ite (or b1 (<= c0_1 (select c1_0 c0_2))) (ite (= c1_3 c1_2) c1_3 c1_4) (store c1_1 c0_2 c0_0)) (store (store c1_1 c0_2 1) (* (- 1) (- 4)) 1)))
(assert (and (xor (< c0_0 (- (- 1) c0_2)) (not (< c0_0 (- 0 c0_0)))) (ite (= c1_3 c1_1) (not (<= (+ c0_1 c0_0) (- 5))) (< (ite (= (* 1 c0_2) (- c0_0 c0_0 5)) c0_2 c0_0) (ite (not (= (store c1_3 (- 4) (- 5)) (ite (= (ite (not (> (select c1_3 5) (ite (= (store c1_3 c0_2 c0_1) (store c1_4 c0_1 c0_1)) c0_0 c0_0))) c1_3 c1_4) (store c1_4 c0_0 (- 3))) c1_0 c1_3))) c0_2 c0_1))) (or b0 (<= (ite (= (- c0_2) (* 2 c0_1)) c0_2 (- 2)) (+ (- 2) 1)))))
(check-sat)
