; Arrays indexed by (_ BitVec 1) arrays under a function: an array must differ from the
; constant arrays of its sort, taken from the sort's arrays in order.
(set-option :produce-models true)
(set-logic ALL)
(declare-fun x1 () (_ BitVec 1))
(declare-fun a5 () (Array (Array (_ BitVec 1) (_ BitVec 1)) (_ BitVec 1)))
(declare-fun a6 () (Array (Array (_ BitVec 1) (_ BitVec 1)) (_ BitVec 1)))
(declare-fun b7 () (Array (_ BitVec 1) (_ BitVec 1)))
(declare-fun f1 ((Array (Array (_ BitVec 1) (_ BitVec 1)) (_ BitVec 1))) Int)
(assert (! (=> (= 1 0) (= ((as const (Array (Array (_ BitVec 1) (_ BitVec 1)) (_ BitVec 1))) (select a5 b7)) (store a6 b7 x1))) :named a1))
(assert (! (or (= (f1 a6) (- 1)) (<= (f1 ((as const (Array (Array (_ BitVec 1) (_ BitVec 1)) (_ BitVec 1))) #b1)) (f1 a5))) :named a2))
(check-sat)
(get-value (a1 a2))
