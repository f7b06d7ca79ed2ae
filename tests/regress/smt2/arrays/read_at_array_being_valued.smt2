; A read of an array of arrays at a write whose class is being valued further up: the write's
; normal form changes meanwhile (its index takes a value), and it must still wait for its turn
; rather than take the value of its reads alone, which would drop the element it writes.
(set-option :produce-models true)
(declare-sort S0 0)
(declare-fun c1 () S0)
(declare-const c24 (Array S0 S0))
(declare-const c25 (Array (Array S0 S0) S0))
(declare-const c26 (Array (Array S0 S0) S0))
(declare-const c27 S0)
(define-fun d28 () S0 (select (store c25 c24 c27) (store c24 c27 (select c25 c24))))
(declare-fun f29 ((Array (Array S0 S0) S0)) S0)
(assert (! (not (= (f29 c25) (f29 (ite (= ((as const (Array (Array S0 S0) S0)) d28) (store c25 c24 c27)) c26 c25)))) :named n1))
(assert (! (= d28 (f29 (store c26 c24 c1))) :named n2))
(check-sat)
(get-value (n1 n2))
