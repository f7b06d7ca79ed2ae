; Found by the differential fuzzer: a scaled sum equal to an ite of two constants, neither a
; multiple of the scale, once ran without end; also the model-after-unsat and check-assuming
; paths of the same script.
(set-logic QF_LIA)
(set-option :produce-models true)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun z () Int)
(declare-fun b () Bool)
(push 1)
(assert (= (* 3 (+ x y z)) (ite b 5 1)))
(check-sat)
(get-model)
(pop 1)
(assert (= (* 3 (+ x y z)) (ite b 6 1)))
(check-sat-assuming ((not b)))
(get-value (b))
(check-sat)
(get-value (b (* 3 (+ x y z))))
