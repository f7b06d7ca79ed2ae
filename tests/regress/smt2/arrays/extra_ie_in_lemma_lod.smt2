; A refinement lemma names extra interface equalities ((f i) = 0, ...) that the search does
; not decide: they must be decided once the lemma needs them, or the same lemma comes back
; at every final check and the check never ends.
(set-option :produce-models true)
(set-logic QF_AUFLIA)
(declare-fun a () (Array Int Int))
(declare-fun b () (Array Int Int))
(declare-fun c () (Array Int Int))
(declare-fun i () Int)
(declare-fun j () Int)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun f (Int) Int)
(assert (= (store c (f i) (select c j)) (store c 2 (select ((as const (Array Int Int)) 0) j))))
(assert (not (= (store (store a 0 (f y)) j x) (ite (<= x 1) ((as const (Array Int Int)) 0) b))))
(assert (= c (store (store ((as const (Array Int Int)) x) 0 y) (f 1) 0)))
(check-sat)
(get-value (i j x y (f i) (f 1) (f y)))
