; An application over an array that only the formulas hold (the check decided the condition
; around it on its own) takes the value of the application over an equal array, not a fresh one.
(set-option :produce-models true)
(set-logic QF_AUFLIA)
(declare-sort S 0)
(declare-fun k () Int)
(declare-fun i () S)
(declare-fun x () (Array S Int))
(declare-fun c () (Array (Array S Int) (Array S Int)))
(declare-fun f ((Array S Int)) Int)
(assert (not (= 0 (f (ite (< (ite (= ((as const (Array S Int)) (f x)) (store x i (f x))) 0 4) 0) x (store x i k))))))
(assert (distinct x (select c (select c x))))
(check-sat)
(get-value ((= x (store x i k)) (f x) (f (store x i k))))
