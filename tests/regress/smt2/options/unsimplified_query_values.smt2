; Value queries over terms built as given fold the operators over the printed values: an
; if-then-else under an application selects its branch by its condition's value, and the
; application reads the listed table, not the function's default.
(set-option :produce-models true)
(set-logic QF_UFNRA)
(declare-sort U 0)
(declare-fun x () Real)
(declare-fun a () U)
(declare-fun b () U)
(declare-fun c () U)
(declare-fun f (U) U)
(assert (distinct (f b) c))
(check-sat-assuming ((= c (f (ite (<= (* 4 0 x) 0.0) a b)))))
(get-value ((= c (f (ite (<= (* 4 0 x) 0.0) a b))) (= (f (ite (<= x x) a b)) (f a))))
