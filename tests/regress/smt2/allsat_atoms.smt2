; Atoms enumerated by check-allsat mean what they mean in assertions: x = 5 leaves the ite
; atom one value, and the array atom too; an atom no assertion mentions is enumerated over
; both values, and reported as written. A complete enumeration answers unsat at its depth
; afterwards, so each runs in its own level.
(set-logic QF_ALIA)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun a () (Array Int Int))
(declare-fun b () Bool)
(assert (= x 5))
(push 1)
(check-allsat ((= (ite (> x 0) x 0) 5) b))
(pop 1)
(push 1)
(check-allsat ((= (select (ite (> x 0) (store a 1 x) a) 1) 5)))
(pop 1)
(push 1)
(check-allsat ((< (ite b x y) 3) b))
(pop 1)
(push 1)
(assert (> y 4))
(check-allsat ((< (ite b x y) 3)))
(pop 1)
