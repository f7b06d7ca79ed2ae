; An array class nothing reads, the index of a write, valued by the array solver beside a
; witness index whose element no solver values: the two must not take one value.
(set-option :produce-models true)
(declare-const c.7 (_ BitVec 2))
(declare-fun c13 () (Array (_ BitVec 3) (_ BitVec 1)))
(declare-fun c.14 () (Array (_ BitVec 3) (_ BitVec 1)))
(declare-fun c.17 () (Array (_ BitVec 2) (_ BitVec 4)))
(declare-fun |c18| () (Array (_ BitVec 2) (_ BitVec 4)))
(declare-fun c19 () (Array (Array (_ BitVec 3) (_ BitVec 1)) (Array (_ BitVec 2) (_ BitVec 4))))
(define-fun d.36 () (Array (Array (_ BitVec 3) (_ BitVec 1)) (Array (_ BitVec 2) (_ BitVec 4))) (store (store c19 c.14 c.17) c.14 c.17))
(assert (distinct (store ((as const (Array (Array (_ BitVec 3) (_ BitVec 1)) (Array (_ BitVec 2) (_ BitVec 4)))) |c.17|) c13 (ite (bvule |c.7| (_ bv3 2)) c18 c.17)) d.36))
(check-sat)
(get-model)
