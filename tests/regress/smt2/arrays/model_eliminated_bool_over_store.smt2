; A Boolean constant eliminated as the negation of a read of a store over an array with no
; value yet: its value agrees with the element the array's value gives.
(set-option :produce-models true)
(declare-fun a1 () (Array Int Bool))
(declare-fun i2 () Int)
(declare-fun i3 () Int)
(declare-fun e0 () Bool)
(declare-fun e1 () Bool)
(assert (not (= e0 (select (store a1 i2 e1) i3))))
(check-sat)
(get-model)
