; With the array solver off, reads over a 1-bit index at c1, its complement and both literals
; are unsat: the equalities of their indices show it (else the check is refused), never sat.
(set-logic QF_AUFBVLIA)
(declare-const a (Array (_ BitVec 1) Int))
(declare-const c1 (_ BitVec 1))
(assert (= (select a c1) 1))
(assert (= (select a #b0) (select a #b1)))
(assert (= (select a (bvnot c1)) 2))
(check-sat)
