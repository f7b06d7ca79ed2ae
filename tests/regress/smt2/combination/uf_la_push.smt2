; Arithmetic terms that only an uninterpreted function shares with arithmetic, asserted
; under a push: the model must still give f consistent values.
(set-option :produce-models true)
(declare-fun x () Real)
(declare-fun f (Real) Real)
(push 1)
(assert (<= (- x) (f (f x))))
(check-sat)
(get-model)
(get-value (x (f x) (f (f x))))
(pop 1)
(assert (<= (- x) (f (f x))))
(check-sat)
(get-value (x (f x) (f (f x))))
