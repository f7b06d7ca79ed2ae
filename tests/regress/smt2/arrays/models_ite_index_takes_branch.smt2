; An array-sorted if-then-else over a Bool condition that is the index of a write
; (-allow_bool_function_args=true): reached as an index before its branch has a value, it takes
; the branch's value, not one of its own as a root.
(set-option :produce-models true)
(set-logic QF_AX)
(declare-sort S0 0)
(declare-fun c1 () S0)
(declare-fun c2 () Bool)
(declare-fun c.7 () (Array Bool S0))
(declare-fun |c.9| () (Array (Array Bool S0) S0))
(declare-fun c10 () (Array (Array Bool S0) S0))
(define-const d15 (Array Bool S0) (ite (= true c2) (store c.7 c2 c1) (ite (= c.9 |c10|) |c.7| |c.7|)))
(declare-fun c16 () Bool)
(assert (! (= (store (store c.9 d15 c1) (store c.7 |c16| c1) |c1|) |c10|) :named n.18))
(check-sat)
(get-value ((= d15 c.7) c2))
