; The internal integer search found the model that theory combination judged; the complete
; check that follows the combination round recomputed the integer status from the simplex's
; assignment, whose values (x = z = 3) the combination never saw, and the model broke the
; select over the store.
(set-option :produce-models true)
(set-logic QF_AUFLIA)
(declare-sort U 0)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun z () Int)
(declare-fun w () Int)
(declare-fun a () (Array Int Int))
(define-fun f () Bool
  (< (ite (not (> (ite (= z 2) w y) (* (- 5) y))) (ite (>= (- 0 z) (select a (- 5))) z w) x)
     (select (store a x w) z)))
(assert f)
(check-sat)
(get-value (f))
