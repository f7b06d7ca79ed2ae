; b is an index of the outer array and written at e4; its read at the witness index is an array
; of its own, valued from its own read before b's group takes it as the element there.
(set-option :produce-models true)
(set-logic ALL)
(declare-enum-sort E (e1 e2 e3 e4))
(declare-fun y () E)
(declare-fun a () (Array Int E))
(declare-fun c () (Array Int E))
(declare-fun o () (Array (Array E (Array Int E)) (Array E (Array Int E))))
(declare-fun b () (Array E (Array Int E)))
(assert (= (store o (store b e4 c) b) (store o b (store ((as const (Array E (Array Int E))) a) y c))))
(check-sat)
(get-model)
