; With arrays off and models on, a definition whose value reads an array over a small sort is
; eliminated, as with no models: kept, its equation brought the read to the engine, which
; refuses arrays when no solver decides them.
(set-option :produce-models true)
(declare-sort S1 0)
(declare-fun c2 () Int)
(declare-fun c9 () Real)
(declare-fun c16 () S1)
(declare-fun c17 () S1)
(declare-fun c18 () (Array (_ BitVec 2) S1))
(declare-fun c39 () (Array RoundingMode RoundingMode))
(assert (= (ite (> c2 c2) (ite (> 2.5 c9) c17 c16) (select c18 (_ bv3 2))) (select ((as const (Array (Array RoundingMode RoundingMode) S1)) c16) c39)))
(check-sat)
(get-value ((select c18 #b11) c16))
