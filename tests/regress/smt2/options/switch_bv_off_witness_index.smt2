; With the bit-vector solver off, the witness index that tells a from b apart takes the one
; index value (#b11) that no array value writes: at another, a and b would be equal.
(set-option :produce-models true)
(set-logic QF_ABV)
(declare-fun a () (Array (_ BitVec 2) (_ BitVec 1)))
(declare-fun b () (Array (_ BitVec 2) (_ BitVec 1)))
(declare-fun f () (Array (Array (_ BitVec 2) (_ BitVec 1)) (_ BitVec 1)))
(assert (= (select a #b00) (select b #b00)))
(assert (= (select a #b01) (select b #b01)))
(assert (= (select a #b10) (select b #b10)))
(assert (distinct (select f a) (select f b)))
(check-sat)
(get-value ((distinct (select a #b11) (select b #b11)) (distinct (select f a) (select f b))
            (= (select a #b10) (select b #b10))))
