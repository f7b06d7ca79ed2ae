; The model holds the value of sin at a number its argument can only approach: pinned by an
; equality, or by a closed bound the model sits on. Each search gives up (unknown) after a
; bounded number of rounds.
(set-logic QF_NRAT)
(declare-fun x () Real)
(push 1)
(assert (= (sin x) 0.5))
(check-sat)
(pop 1)
(push 1)
(assert (>= (sin x) 0.99))
(assert (< (sin x) 0.995))
(check-sat)
(pop 1)
