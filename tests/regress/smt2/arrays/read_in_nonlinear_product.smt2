; A read under a non-linear product whose check the non-linear solver confirms on its own: the
; array's value must hold the element that confirmation gave the read.
(set-option :produce-models true)
(set-logic ALL)
(declare-const x Real)
(declare-const y Real)
(declare-const a (Array (_ BitVec 4) Real))
(assert (! (distinct y (* (select a #x6) (ite (>= 0.0 x) (- 1.5) x))) :named n1))
(check-sat)
(get-value (n1 (= y (* (select a #x6) (ite (>= 0.0 x) (- 1.5) x)))))
