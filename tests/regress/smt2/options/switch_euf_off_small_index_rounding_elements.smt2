; Arrays over (_ BitVec 2) of rounding modes told apart without the EUF solver: the lemma takes a
; witness (agreement at each index value would need a solver for the elements' equalities).
(set-option :produce-models true)
(set-logic ALL)
(declare-fun c () (Array (_ BitVec 2) RoundingMode))
(assert (distinct (store c #b11 RTZ) c))
(check-sat)
(get-value ((select c #b11)))
