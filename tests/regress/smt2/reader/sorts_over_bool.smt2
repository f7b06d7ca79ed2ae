; Bool as a sort argument is refused, unless Bool arguments are allowed, as the sort that takes
; it: a declared sort, or an array through a defined sort.
(declare-sort P 1)
(define-sort A (X) (Array X Int))
(define-sort B (X) (P X))
(declare-const x (P Bool))
(declare-const y (A Bool))
(declare-const z (B Bool))
(declare-const u (P Int))
(declare-const v (A Real))
(declare-const w (B (A Int)))
(assert (distinct (select v 0.5) 1))
(check-sat)
