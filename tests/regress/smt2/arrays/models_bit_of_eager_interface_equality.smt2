; Two 1-bit witness indices first met by eager interface equalities (policy 1):
; the equality atom of a bit with a constant must not stand for the bit itself, or the
; bit is never decided and the model reads both witnesses as 0.
(set-option :produce-models true)
(set-logic ALL)
(declare-enum-sort E1 (e1.1 e1.2 e1.3 e1.4))
(declare-fun x1 () (_ BitVec 1))
(declare-fun y2 () (_ BitVec 1))
(declare-fun z3 () (_ BitVec 1))
(declare-fun a4 () (Array (_ BitVec 1) E1))
(declare-fun a5 () (Array (_ BitVec 1) E1))
(declare-fun f1 ((Array (_ BitVec 1) E1)) Int)
(declare-fun f2 ((_ BitVec 1)) Int)
(assert (distinct ((as const (Array (_ BitVec 1) E1)) e1.1) a5))
(assert (=> (distinct z3 x1 y2) (distinct 2 2)))
(assert (or (distinct (select (store ((as const (Array (_ BitVec 1) E1)) e1.1) z3 e1.1) y2) e1.4) (distinct 0 (f2 z3))))
(assert (not (= (f1 a5) (f1 (store a4 #b1 e1.4)))))
(check-sat)
(get-value ((= (f1 a5) (f1 (store a4 #b1 e1.4))) (= a5 (store a4 #b1 e1.4))))
