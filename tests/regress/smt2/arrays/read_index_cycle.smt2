; The index of a read of b is the element of a write at index b ((store k b x) with x = y):
; the index's class waits for b, b for its read at y. The index is valued first, so that the
; read fixes b at its value.
(set-option :produce-models true)
(declare-sort U 0)
(declare-const x U)
(declare-const y U)
(declare-const i U)
(declare-const b (Array U U))
(declare-const c (Array U (Array U U)))
(declare-fun f ((Array (Array U U) U)) (Array (Array U U) U))
(assert (! (= (select (f ((as const (Array (Array U U) U)) y)) (select c i)) (select b y)) :named n1))
(assert (! (= (store ((as const (Array (Array U U) U)) y) b x) ((as const (Array (Array U U) U)) x)) :named n2))
(check-sat)
(get-value (n1 n2))
