; A read whose array's class holds a write of that very read at its index (an engine's
; store over a constant array) takes the element another member gives, not a fresh value.
(set-option :produce-models true)
(set-logic QF_AUFLIA)
(declare-sort S0 0)
(declare-fun x () S0)
(declare-fun a () (Array S0 Int))
(declare-fun c5 () (Array (Array S0 Int) S0))
(declare-fun c6 () (Array (Array S0 Int) S0))
(declare-fun c7 () (Array (Array (Array S0 Int) S0) Int))
(declare-fun c8 () (Array (Array (Array S0 Int) S0) Int))
(assert (= (ite (not (distinct c7 c8)) (store c5 a x) (store c6 a x)) (store ((as const (Array (Array S0 Int) S0)) x) a (select c6 a))))
(check-sat)
(get-value (x a c5 c6 (select c6 a) (store c6 a x)))
