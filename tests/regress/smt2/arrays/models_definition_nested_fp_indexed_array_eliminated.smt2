; With models on, a definition whose value holds an array over a floating-point index nested in
; another array is eliminated, as is one over such an index at the top: kept, its equality
; would bring that array to the engine, which refuses it in arrays mode 1.
(set-option :produce-models true)
(declare-sort S0 0)
(declare-fun c12 () (Array Int (_ BitVec 1)))
(declare-fun c13 () (Array Int (_ BitVec 1)))
(declare-fun f17 ((Array S0 (Array (_ FloatingPoint 10 24) (_ BitVec 1)))) (Array RoundingMode (Array (_ FloatingPoint 10 24) RoundingMode)))
(declare-fun c21 () (Array S0 (Array (_ FloatingPoint 10 24) (_ BitVec 1))))
(declare-fun c23 () (Array RoundingMode (Array (_ FloatingPoint 10 24) RoundingMode)))
(assert (= c23 (f17 (ite (not (= c13 c12)) c21 c21))))
(check-sat)
(get-value ((= c23 (f17 (ite (not (= c13 c12)) c21 c21)))))
