; The index of a write is a Boolean constant no check has decided: the write evaluates from
; its array at the constant's value rather than taking a value of its own.
(set-option :produce-models true)
(set-logic QF_ALIA)
(declare-const p Bool)
(declare-const k Int)
(declare-const e (Array Int Bool))
(declare-const a (Array Bool (Array Int Bool)))
(declare-const m (Array (Array Bool Int) (Array Bool (Array Int Bool))))
(assert (! (= m (store ((as const (Array (Array Bool Int) (Array Bool (Array Int Bool)))) a) ((as const (Array Bool Int)) k) (store a p e))) :named n1))
(check-sat)
(get-value (n1))
