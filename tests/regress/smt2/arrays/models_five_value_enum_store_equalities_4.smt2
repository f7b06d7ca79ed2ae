; Over a five-value enumeration a16 and a12 differ only at e5: the model reads the elements the
; engine's witness read settled there rather than choosing among the sort's 3,125 arrays.
(set-option :produce-models true)
(declare-enum-sort E (e1 e2 e3 e4 e5))
(declare-fun x2 () E)
(declare-fun a9 () (Array E E))
(declare-fun a10 () (Array E E))
(declare-fun a12 () (Array E E))
(declare-fun a16 () (Array E E))
(assert (and (= (store a16 e5 x2) (store a12 e5 e2)) (= (store a9 e1 e2) a10)))
(assert (distinct a10 a16 a12))
(check-sat)
(get-model)
