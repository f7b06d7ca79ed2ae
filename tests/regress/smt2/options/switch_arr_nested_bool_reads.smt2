; With the array solver off, a read of a read of Boolean elements still gives the inner
; array its element: the outer array's value holds it.
(set-option :produce-models true)
(set-logic ALL)
(declare-const i (_ BitVec 1))
(declare-const b (Array (_ BitVec 1) (Array (_ BitVec 1) Bool)))
(assert (select (select b i) (bvnot i)))
(assert (not (select (select b i) i)))
(check-sat)
(get-value (i b))
(assert (= (select b #b0) (select b #b1)))
(assert (select (select b (bvnot i)) i))
(check-sat)
