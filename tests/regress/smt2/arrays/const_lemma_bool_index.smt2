; A constant-array lemma over a Boolean index enumerates the index values: each is a literal
; over the written index itself, never an equality of Booleans.
(set-option :produce-models true)
(declare-sort S1 0)
(declare-fun c3 () Bool)
(declare-const |c31| Bool)
(declare-fun f33 (Bool (Array Bool (Array Bool Bool))) S1)
(declare-fun c.34 () (Array (Array Bool (Array Bool Bool)) S1))
(assert (! (distinct (store c.34 ((as const (Array Bool (Array Bool Bool))) ((as const (Array Bool Bool)) c31)) (f33 true ((as const (Array Bool (Array Bool Bool))) ((as const (Array Bool Bool)) c31)))) (store c.34 (store ((as const (Array Bool (Array Bool Bool))) ((as const (Array Bool Bool)) c3)) true ((as const (Array Bool Bool)) |c3|)) (f33 c31 ((as const (Array Bool (Array Bool Bool))) ((as const (Array Bool Bool)) c31))))) :named n.35))
(assert (! (and (not (= (store ((as const (Array Bool (Array Bool Bool))) ((as const (Array Bool Bool)) n.35)) true ((as const (Array Bool Bool)) |c31|)) (store ((as const (Array Bool (Array Bool Bool))) ((as const (Array Bool Bool)) |c3|)) false ((as const (Array Bool Bool)) true)) ((as const (Array Bool (Array Bool Bool))) ((as const (Array Bool Bool)) c3)))) (=> (not (= ((as const (Array Bool Bool)) |n.35|) ((as const (Array Bool Bool)) c31))) (select ((as const (Array Bool Bool)) n.35) c3))) :named n36))
(check-sat)
(get-value (c3 c31 n.35 n36))
