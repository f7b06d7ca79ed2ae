; sin x in an open window: the model closes in on asin 0.99 from below, one tangent at a time,
; and passes it once the strict bound lets the value move; then the point is proven (x near
; 1.4292568534704694, some 50 rounds).
(set-logic QF_NRAT)
(declare-fun x () Real)
(assert (> (sin x) 0.99))
(assert (< (sin x) 0.995))
(check-sat)
