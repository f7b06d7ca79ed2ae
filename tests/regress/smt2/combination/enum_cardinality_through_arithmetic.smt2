; Three arguments of a two-value enumeration kept apart only by arithmetic (f x < f y < f z):
; unsat, as the sort's values are too few.
(set-logic ALL)
(declare-enum-sort E (a b))
(declare-fun x () E)
(declare-fun y () E)
(declare-fun z () E)
(declare-fun f (E) Int)
(assert (! (< (f x) (f y)) :named a1))
(assert (! (< (f y) (f z)) :named a2))
(check-sat)
