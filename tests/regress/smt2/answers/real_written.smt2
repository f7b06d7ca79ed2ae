; Whether a value prints as a Real follows the term as written, however deep the Real part
; sits: under arithmetic, in a branch of an ite, a let body; not a Real in a condition or a let
; binding.
(set-option :produce-models true)
(set-logic QF_LIRA)
(declare-fun i () Int)
(declare-fun r () Real)
(assert (= i 2))
(assert (= r 3.0))
(check-sat)
(get-value ((* 2 (+ i (abs (- i (/ 4 2))))) (let ((a 1.5)) (+ i a))
            (ite (> r 1.0) i (+ i 1)) (let ((a 1.5)) (+ i 1)) (ite (> i 0) (+ i 1) (to_real i))
            (abs (- i 3)) (* 2 (+ i (abs (- i 3))))))
