; All names of one let are bound at once: each binding's term sees only the enclosing names, also
; in a definition's body and in a let nested inside a binding.
(set-logic QF_LIA)
(declare-fun x () Int)(declare-fun y () Int)(declare-fun p () Bool)
(push 1)(assert (let ((a x)) (let ((a 1) (b a)) (not (= b x)))))(check-sat)(pop 1)
(push 1)(assert (let ((a p)) (let ((a (not a)) (b a)) (= a b))))(check-sat)(pop 1)
(push 1)(define-fun f ((a Int)) Int (let ((a 0) (b a)) b))(assert (not (= (f 5) 5)))(check-sat)(pop 1)
(push 1)(assert (let ((a x) (b y)) (let ((a b) (b a) (c (let ((a 7) (d a)) d))) (not (= (- a b c) (- y x x))))))(check-sat)(pop 1)
