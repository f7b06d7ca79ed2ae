; A definition whose body has another sort than the declared one is refused at the definition
; (an Int body where Real is declared is fine), so its name never stands for the wrong sort.
(set-option :print-success true)
(declare-fun x () Int)
(define-fun k () Int true)
(define-fun f ((y Int)) Bool (+ y 1))
(define-fun r () Real 1)
(define-fun i () Int 1.5)
(define-fun g ((y Int)) Int (ite (> y 0) y 0))
(assert k)
(assert (f 1))
(assert (= (g x) 2))
(assert (= r x))
(check-sat)
