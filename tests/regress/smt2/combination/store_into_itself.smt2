; c = (store c 1 y) makes (select c 1) equal to y, so y + (select c 1) = 1 has no integer
; solution. EUF derives that equality while the write lemma's atom is being told, before
; arithmetic knows the lemma's terms.
(set-logic QF_AUFLIA)
(declare-fun c () (Array Int Int))
(declare-fun y () Int)
(push 1)
(assert (= 1 (+ y (select c 1))))
(assert (= c (store c 1 y)))
(check-sat)
(pop 1)
(assert (= c (store c 1 (- 1 (select c 1)))))
(check-sat)
