; Arrays of Boolean elements told apart at a write's index: the array under the write must not
; take the written element there, or it would be the write's value, and the reads of c8 at the
; two writes would meet the elements c6 and c7 that are kept apart.
(set-option :produce-models true)
(set-logic QF_ABV)
(declare-const i (_ BitVec 34))
(declare-fun c4 () (Array (_ BitVec 34) Bool))
(declare-fun c5 () (Array (_ BitVec 34) Bool))
(declare-fun c6 () (Array (_ BitVec 34) (_ BitVec 34)))
(declare-fun c7 () (Array (_ BitVec 34) (_ BitVec 34)))
(declare-fun c8 () (Array (Array (_ BitVec 34) Bool) (Array (_ BitVec 34) (_ BitVec 34))))
(assert (! (not (select c5 i)) :named unset))
(assert (! (not (= c6 c7)) :named apart))
(assert (! (= (select (store c8 c4 c6) (store c5 i true)) (select (store c8 c4 c7) (store c4 i true)))
           :named reads))
(check-sat)
(get-value (unset apart reads))
