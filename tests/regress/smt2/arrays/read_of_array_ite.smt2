; A read of an if-then-else of arrays whose condition no check decided: the read waits for the
; branch the condition selects.
(set-option :produce-models true)
(set-logic QF_AUFBV)
(declare-sort S0 0)
(declare-fun c8 () (Array S0 S0))
(declare-const c11 (Array (Array S0 S0) (Array S0 S0)))
(declare-const c13 (Array (Array S0 (Array S0 S0)) (Array (Array S0 S0) (Array S0 S0))))
(declare-fun c14 () (Array (Array S0 (Array S0 S0)) (Array (Array S0 S0) (Array S0 S0))))
(assert (! (not (distinct c11 (select (ite (= c13 c14) c13 c14) ((as const (Array S0 (Array S0 S0))) c8)))) :named a1))
(check-sat)
(get-value (a1))
