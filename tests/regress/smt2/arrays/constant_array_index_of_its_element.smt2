; A constant array over x is the index of a write whose array is also written with x: the
; constant takes the value of x, not a default of its own.
(set-option :produce-models true)
(set-logic QF_AX)
(declare-sort S 0)
(declare-const x S)
(declare-const y S)
(declare-const a (Array S S))
(declare-const b (Array S S))
(declare-const m (Array (Array S S) S))
(assert (! (not (= a b)) :named n1))
(assert (! (= (store m a x) (store m ((as const (Array S S)) x) y)) :named n2))
(check-sat)
(get-value (n1 n2))
