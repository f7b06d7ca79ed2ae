; An array of Boolean elements whose class the model keeps apart from a constant array (a
; function over the two differs) takes a value of its own, not the constant array's.
(set-option :produce-models true)
(set-logic QF_AUFLIRA)
(declare-const c1 Bool)
(declare-fun x () Int)
(declare-fun c4 () (Array Int Bool))
(declare-fun f ((Array Int Bool)) Int)
(assert (not (= x (f (ite (< (ite (= ((as const (Array Int Bool)) c1) (store c4 (f c4) c1)) 0.0 2.5) 0.0) c4 ((as const (Array Int Bool)) c1))))))
(check-sat)
(get-model)
