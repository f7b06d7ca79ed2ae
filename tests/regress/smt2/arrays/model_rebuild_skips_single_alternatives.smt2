; The first build of the second model takes a value for an array read that makes a write equal
; to its array, which the formula keeps apart: the build over the next choice must replay only
; the recorded choices, not hand them to the classes valued before them that have one value.
(set-option :produce-models true)
(declare-sort S0 0)
(declare-sort S1 0)
(declare-fun |c.1| () S0)
(declare-fun c.2.x () S0)
(declare-fun c.3 () (_ BitVec 1))
(declare-fun |c4| () (_ BitVec 1))
(declare-const c12 (Array S1 (_ BitVec 1)))
(declare-const c.13 (Array (_ BitVec 1) (Array S1 (_ BitVec 1))))
(check-sat)
(get-model)
(declare-fun |f.22| ((Array (_ BitVec 1) (Array S1 (_ BitVec 1)))) (Array (_ BitVec 1) S0))
(assert (! (not (= (f.22 c.13) (f.22 (ite (= ((as const (Array (_ BitVec 1) (Array S1 (_ BitVec 1)))) (select c.13 c.3)) (store c.13 (ite true c4 |c.3|) ((as const (Array S1 (_ BitVec 1))) c4))) (store c.13 #b0 c12) (store c.13 c.3 c12))))) :named |n.23|))
(assert (and (= |c.13| c.13 c.13) (not (= ((as const (Array (_ BitVec 1) S0)) c.2.x) ((as const (Array (_ BitVec 1) S0)) c.1)))))
(check-sat)
(get-value (n.23))
