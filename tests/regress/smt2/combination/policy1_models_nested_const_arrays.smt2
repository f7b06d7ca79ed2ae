; Constant arrays nested three deep under lemmas on demand and eager interface equalities, with
; models on: the check costs what it costs in the other configurations.
(set-option :produce-models true)
(set-logic QF_AUFBV)
(declare-fun x1 () (_ BitVec 3))
(declare-fun a7 () (Array (_ BitVec 3) (_ BitVec 3)))
(declare-fun a8 () (Array (_ BitVec 3) (_ BitVec 8)))
(declare-fun a9 () (Array (_ BitVec 3) (Array (_ BitVec 3) (_ BitVec 3))))
(declare-fun a11 () (Array (_ BitVec 3) (Array (_ BitVec 3) (Array (_ BitVec 3) (_ BitVec 3)))))
(declare-fun f17 ((Array (_ BitVec 3) (_ BitVec 3)) (_ BitVec 8)) (_ BitVec 8))
(assert (= ((as const (Array (_ BitVec 3) (Array (_ BitVec 3) (Array (_ BitVec 3) (_ BitVec 3))))) a9) (ite (bvule (f17 a7 #b00110111) (select a8 x1)) a11 ((as const (Array (_ BitVec 3) (Array (_ BitVec 3) (Array (_ BitVec 3) (_ BitVec 3))))) ((as const (Array (_ BitVec 3) (Array (_ BitVec 3) (_ BitVec 3)))) a7)))))
(check-sat)
