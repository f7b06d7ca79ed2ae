; The function standing for remainder by zero is not listed in the model.
(set-option :produce-models true)
(set-logic QF_NIA)
(declare-fun x () Int)
(declare-fun y () Int)
(assert (= (mod x y) 3))
(assert (> x 10))
(check-sat)
(get-model)
