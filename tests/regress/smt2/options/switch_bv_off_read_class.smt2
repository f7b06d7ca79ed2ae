; With the bit-vector solver off, the read of c16 at #b0 meets the read at x in c16's class
; while that class is being valued: it must take the element the write gives, not a fresh one.
(set-option :produce-models true)
(declare-fun x () (_ BitVec 1))
(declare-fun c16 () (Array (_ BitVec 1) (_ BitVec 3)))
(assert (= (store c16 #b0 #b100) c16))
(assert (distinct (store c16 x #b000) c16))
(check-sat)
(get-value ((select c16 #b0) (= (store c16 #b0 #b100) c16) (distinct (store c16 x #b000) c16)))
