; Arrays that are writes over each other (a = (store (store a i x) j e)): while indices are
; valued, a told term becomes the representative of the inner write's class; its group and
; the points fixed for it still hold, so the inner write takes the value of a.
(set-option :produce-models true)
(declare-sort U 0)
(declare-const i U)
(declare-const j U)
(declare-const a (Array U U))
(push 1)
(assert (! (= a (store (store a i i) j i)) :named n1))
(assert (! (not (= j i)) :named n2))
(check-sat)
(get-value (n1 n2))
(pop 1)
