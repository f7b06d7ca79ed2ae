; A write over an array indexed by 2-bit arrays, at a constant index array, must differ from a
; constant array (f1 tells them apart): the model keeps them apart where the engine did.
(set-option :produce-models true)
(declare-fun x1 () (_ BitVec 2))
(declare-fun y2 () (_ BitVec 2))
(declare-fun a5 () (Array (Array (_ BitVec 2) (_ BitVec 2)) (_ BitVec 2)))
(declare-fun a6 () (Array (Array (_ BitVec 2) (_ BitVec 2)) (_ BitVec 2)))
(declare-fun f1 ((Array (Array (_ BitVec 2) (_ BitVec 2)) (_ BitVec 2))) Int)
(assert (= ((as const (Array (Array (_ BitVec 2) (_ BitVec 2)) (_ BitVec 2))) (select a6 ((as const (Array (_ BitVec 2) (_ BitVec 2))) y2))) a6))
(assert (= x1 #b01))
(assert (< (f1 ((as const (Array (Array (_ BitVec 2) (_ BitVec 2)) (_ BitVec 2))) x1)) (f1 (store a5 ((as const (Array (_ BitVec 2) (_ BitVec 2))) x1) x1))))
(check-sat)
(get-value ((< (f1 ((as const (Array (Array (_ BitVec 2) (_ BitVec 2)) (_ BitVec 2))) x1)) (f1 (store a5 ((as const (Array (_ BitVec 2) (_ BitVec 2))) x1) x1)))))
