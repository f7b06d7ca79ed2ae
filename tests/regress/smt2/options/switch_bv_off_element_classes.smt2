; With the bit-vector solver off, the elements at which the two inner arrays differ are two
; classes of the EUF model: they take two values, or the arrays would be equal.
(set-option :config theory.bv.enabled=false)
(set-option :produce-models true)
(declare-const e (_ BitVec 1))
(declare-const i (_ BitVec 3))
(declare-fun a () (Array (_ BitVec 3) (_ BitVec 1)))
(declare-fun m () (Array Bool (Array (_ BitVec 3) (_ BitVec 1))))
(declare-fun p () Bool)
(declare-const q Bool)
(assert (distinct (select m p) (select m q)))
(assert (= e (select a i)))
(check-sat)
(get-value ((distinct (select m p) (select m q)) (= e (select a i))))
