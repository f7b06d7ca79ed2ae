; A function that no assertion applies, with array results, queried before the listing: its
; first queried application fixes the value the listing shows for every argument, so that the
; other applications, the listing and the later queries all agree with it.
(set-option :produce-models true)
(set-logic QF_AUFBV)
(declare-sort U 0)
(declare-fun f ((Array (_ BitVec 2) (Array (_ BitVec 2) U)) (Array (_ BitVec 2) (Array (_ BitVec 2) U))) (Array (_ BitVec 2) U))
(declare-fun a () (Array (_ BitVec 2) (Array (_ BitVec 2) U)))
(declare-fun b () (Array (_ BitVec 2) (Array (_ BitVec 2) U)))
(declare-fun c () (Array (_ BitVec 2) U))
(declare-fun x () U)
(assert (distinct a b))
(assert (distinct (select c #b01) x))
(check-sat)
(get-value ((f a (store b #b00 c)) (store (f b a) #b11 x) (select (f a a) #b10)))
(get-model)
(get-value ((f a (store b #b00 c)) (f b a)))
