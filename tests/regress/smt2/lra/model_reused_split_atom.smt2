; A later assertion whose atom is one the disequality split made (x > y is not (<= x y)):
; the second check's values must come from the arithmetic, not stay those of the first.
(set-option :produce-models true)
(declare-fun x () Real)
(declare-fun y () Real)
(assert (not (= x y)))
(check-sat)
(assert (> x y))
(check-sat)
(get-value (x y (> x y)))
(get-model)
