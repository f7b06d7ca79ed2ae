; A bound variable whose quoted name is a quantifier keyword is a plain variable.
(declare-sort S 0)
(declare-const s S)
(assert (forall ((|forall| S)) (= |forall| s)))
(assert (exists ((|exists| S) (y S)) (not (= |exists| y))))
(echo "read")
(check-sat)
