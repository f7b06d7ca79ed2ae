; With the array solver off, a read of a read of Boolean elements still gives the inner
; array its element: the outer array's value holds it. Over a finite index sort the check is
; refused: EUF does not know that a read there is one of the reads at the sort's values.
(set-option :produce-models true)
(set-logic ALL)
(declare-const i Int)
(declare-const b (Array Int (Array Int Bool)))
(assert (select (select b i) (+ i 1)))
(assert (not (select (select b i) i)))
(check-sat)
(get-value (i (select b i)))
(push 1)
(declare-const c (Array (_ BitVec 1) (Array (_ BitVec 1) Bool)))
(declare-const j (_ BitVec 1))
(assert (select (select c j) (bvnot j)))
(assert (not (select (select c j) j)))
(check-sat)
(pop 1)
