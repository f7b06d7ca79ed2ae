; Equal stores over one constant array of arrays at different indices: the stored arrays equal
; the constant's element, which the engine's own reads tell; the model takes those classes.
(set-option :produce-models true)
(set-logic ALL)
(declare-enum-sort E1 (e1.1 e1.2 e1.3 e1.4))
(declare-fun x1 () E1)
(declare-fun y2 () E1)
(declare-fun z3 () E1)
(declare-fun b7 () (Array E1 E1))
(assert (! (= (store ((as const (Array E1 (Array E1 E1))) b7) (select b7 e1.1) (store b7 x1 z3)) (store ((as const (Array E1 (Array E1 E1))) b7) z3 (store b7 e1.3 x1))) :named a1))
(assert (! (distinct y2 z3 x1) :named a2))
(check-sat)
(get-value (a1 a2))
