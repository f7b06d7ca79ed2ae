; A function of an array over a floating-point index with 1-bit elements: the array must differ
; from a constant array (its image under the function does), with no read to tell them apart.
(set-option :produce-models true)
(set-logic ALL)
(declare-fun f ((Array (_ FloatingPoint 3 5) (_ BitVec 1))) (_ FloatingPoint 3 5))
(declare-fun a () (Array (_ FloatingPoint 3 5) (_ BitVec 1)))
(declare-fun q () Bool)
(declare-const c (_ FloatingPoint 3 5))
(assert (distinct c (f ((as const (Array (_ FloatingPoint 3 5) (_ BitVec 1))) #b0))))
(assert (or q (= ((as const (Array (_ FloatingPoint 3 5) (_ BitVec 1))) #b0) (store a (f a) #b0))))
(check-sat)
(get-model)
(get-value (q c (f a) (select a (f a))))
