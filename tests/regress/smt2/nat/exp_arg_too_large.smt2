; exp of an integer that the model drives ever further out: a secant at q reaches to q^2, whose
; enclosure would take for ever to compute. Unknown at once, and the session goes on: a later
; check with a small argument is decided as before.
(set-logic ALL)
(declare-fun a () (Array Int Int))
(declare-fun b () (Array Int Int))
(assert (= (select a 2) (exp (to_real (select b 2)))))
(check-sat)
(push 1)
(assert (= (select b 2) 1))
(check-sat)
(pop 1)
(declare-fun x () Real)
(assert (= x 100.0))
(assert (> (exp x) 2.0))
(check-sat)
